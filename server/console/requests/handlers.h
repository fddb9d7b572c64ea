// The request handlers of the console protocol, one file each in this
// folder, named in the dispatch table (command_table.cpp). Each follows the
// rules of request_cycle.h: fields first, locks only around shared state, the
// reply after the locks are released.
#pragma once

#include "server/console/request_cycle.h"

namespace qvhttp {

// a: LoginRequest; "0", or the ConfigurationDump and the registration.
qv::Status LoginRequest(RequestContext& request);

// j: the console leaves the registry; no fields, no reply.
qv::Status Logout(RequestContext& request);

// w: LinkTest; "123456789" after the first field, "987654321" after the second.
qv::Status LinkTest(RequestContext& request);

// b: the general settings page; no reply (save_general_settings.cpp).
qv::Status SaveGeneralSettings(RequestContext& request);

// e, f, g, h: the users list, first user only; no reply (user_requests.cpp).
qv::Status ChangePassword(RequestContext& request);
qv::Status AddUser(RequestContext& request);
qv::Status DeleteUser(RequestContext& request);
qv::Status EditUser(RequestContext& request);

// l: StartListening; the key 30, then the audio on the console's push port.
qv::Status StartListening(RequestContext& request);

// s: StopListening; no fields, "1".
qv::Status StopListening(RequestContext& request);

// d: QueryRecords; the answer goes to the console's push port.
qv::Status QueryRecords(RequestContext& request);

// i: FetchRecording; the stored file, unframed.
qv::Status FetchRecording(RequestContext& request);

// m: SetRecordComment; no reply.
qv::Status SetRecordComment(RequestContext& request);

// n: DeleteRecords; no reply.
qv::Status DeleteRecords(RequestContext& request);

// r: SetKeepRecord; no reply.
qv::Status SetKeepRecord(RequestContext& request);

// z: TrafficReport; count and rows of 7 x 20.
qv::Status TrafficReport(RequestContext& request);

// c, k, o, p, q: line and device tables (device_tables.cpp).
qv::Status SetZmLineFlag(RequestContext& request);
qv::Status SetZsDeviceValues(RequestContext& request);
qv::Status SaveLineNames(RequestContext& request);
qv::Status ReadZsLineValues(RequestContext& request);
qv::Status ForgetDevice(RequestContext& request);

// y, x: recorder parameters through the capture service (device_params.cpp).
qv::Status WriteDeviceParams(RequestContext& request);
qv::Status ReadDeviceParams(RequestContext& request);

// 1, 2, 4: ZM4 announcements (announcements.cpp).
qv::Status WriteAnnouncement(RequestContext& request);
qv::Status DeleteAnnouncement(RequestContext& request);
qv::Status ReplaceAnnouncement(RequestContext& request);

// 3, 5: network search and module restart (search_restart.cpp).
qv::Status SearchNetworkRecorders(RequestContext& request);
qv::Status RestartModules(RequestContext& request);

}  // namespace qvhttp
