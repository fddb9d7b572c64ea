// A long-lived thread of the server: the watchers started at start-up
// (ThreadScan, DataThread, IpNumberTh) and CtiThread. A worker starts in its
// factory and is running when handed over; destroying it asks its thread to
// stop and joins it, so the program ends cleanly on SIGTERM.
#pragma once

namespace qvhttp {

class ServerWorker {
public:
    virtual ~ServerWorker() = default;
    // Asks the thread to stop without waiting; the destructor then joins.
    // Workers are asked together first, so their stops overlap.
    virtual void RequestStop() {}
};

}  // namespace qvhttp
