// The parameters panels of ZKX and ZM4 recorders: the transfer mode, the
// recorder's MAC (read-only until unlocked) and IPv4, the receiver's MAC and
// IPv4, Src Port and Dst Port with save ("d", "СОХРАНИТЬ"), read ("f",
// "ОТМЕНА") and reset ("e", "СБРОС"); a ZM4 panel also holds the eight
// announcement rows below them: per line an incoming-call row ("+" o p r s,
// "-" t u x y for lines 1 to 4) and an outgoing-call row with its delay ("+"
// i b c g, "-" h l j k), and "СОХРАНИТЬ СООБЩЕНИЯ" ("q"). The named children
// carry the letter and the DeviceId; the others are reached through the
// panel's structure.
//
// Filling from the login's dump (sections 9 and 11): the recorder's own MAC
// ends in the two octets of its serial number, an all-zero address or port
// shows empty, the mode selector takes modes 1 and 2 only. A ZM4 shows its
// network values only when it is Ethernet-capable ('X' at position 11); its
// announcement paths and delays always. A DevicePush fills the same network
// controls, its MAC as received; it carries no announcements.
//
// Everything runs on the main thread.
#pragma once

#include <string>

#include "console/devices/panel_controls.h"
#include "console/records/configuration_dump_reader.h"

namespace qvconsole {

// A hidden panel of `id` on `parent` (its frame still to be placed).
ParamPanel BuildUsbPanel(QWidget* parent, const std::string& id, bool zm4);

// The addresses and ports of a dump record or a DevicePush into the
// controls: the MAC by `mac`, an all-zero address or port shown empty, the
// mode selector taking modes 1 and 2 only. The login's dump fills a ZKX or
// ZSX with MacFill::OwnKeepShort, a ZM4 with MacFill::OwnOrAsIs.
void FillUsbControls(UsbControls& controls, const PortedRecorder& record, MacFill mac);
// The announcement paths and delays of a ZM4 record.
void FillAnnouncements(AnnouncementControls& controls, const Zm4Recorder& record);

}  // namespace qvconsole
