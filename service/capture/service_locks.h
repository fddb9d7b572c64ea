// QVService's locks: every lock of the service has a rank here, its place in
// the service's one lock order. A thread takes locks only in rising rank;
// RankedMutex (and a ranked NamedMutex) checks it in the debug build and
// aborts with both names when the order is broken. Two locks of one rank are
// never held together.
//
// The order, lowest rank first (who owns each lock in brackets):
//   held around a piece of work:
//     ChildStart       a child's start to its registration, then ChildList
//                      (ChildPrograms)
//     Search           the Z1W search's end time and worker (ControlFileHandler)
//   device requests:
//     pjunh947237      a reader's device exchange, a control file's requests
//                      and ParamBlock (TForm1)
//     mutexupdev       CurrentDevices being rebuilt, then CurrentDevicesGuard
//                      (DeviceList)
//     ReaderListing    the readers listed for requests, held while one of
//                      them takes a request (ReaderSet)
//   the network path (NetworkState):
//     PacketLock       one frame or ZWN packet, CallList, StreamFill
//     StreamLock       the network voice streams
//     RegistryLock     the registry's lists
//     ProcessorFeed    one network processor's feed or sweep; never held
//                      with RegistryLock
//   thread starts and stops, held around a start or a join only (a frame
//   that finds a new recorder starts a network thread under PacketLock):
//     PresenceGuard    the presence supervisor's start and stop (main.cpp)
//     SnifferControl   the Sniffer's start and stop, then SnifferThreads
//     StopZwnControl   StopZWNThread's start and stop
//     SweepControl     the registry's sweep start and stop
//   leaves, each taken alone or innermost, never around another lock:
//     AnnounceLock, ZwnRequest (a zwnlinfo's requests), Z1wTimer, SnifferThreads,
//     SnifferSources, ChildList, HandOver (RenFile's queue), TempDataLosses, and
//     the waits of the long-lived threads (DeviceTicker, StopZwnWait,
//     SnifferWait, SweepWait, ControlQueue), and the readers' own: a reader's
//     pending requests (ExchangeRequests), the running readers (ReaderSet), a
//     ZM4's offset, the announcement socket's bind and a ZM4 sender's block.
// No lock is held during network I/O or a sleep; nothing takes PacketLock
// while holding RegistryLock.
#pragma once

#include "platform/mutex/ranked_mutex.h"

namespace qvservice {

using qv::platform::RankedMutex;

enum class ServiceLock {
    ChildStart = 10,
    Search,
    Exchange = 20,     // pjunh947237
    DeviceListUpdate,  // mutexupdev
    DeviceListGuard,   // CurrentDevicesGuard
    ReaderListing,
    Packet = 30,
    Stream,
    Registry,
    ProcessorFeed,
    PresenceGuard = 40,
    SnifferControl,
    StopZwnControl,
    SweepControl,
    Announce = 50,
    ZwnRequest,
    Z1wTimer,
    SnifferThreads,
    SnifferSources,
    ChildList,
    HandOver,
    TempDataLosses,
    DeviceTicker,
    StopZwnWait,
    SnifferWait,
    SweepWait,
    ControlQueue,
    ExchangeRequests,
    RunningReaders,
    Zm4Offset,
    AnnouncementBind,
    Zm4SenderBlock,
};

}  // namespace qvservice
