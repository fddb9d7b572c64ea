// The parameters panel of a Z1W recorder: the recorder's MAC (read-only until
// unlocked) and IPv4, the receiver's MAC and IPv4, Src Port and Dst Port,
// Port1 to Port8 and the maximum length, in two columns; save ("d",
// "СОХРАНИТЬ"), read ("f", "ОТМЕНА"), reset ("e", "СБРОС") and the
// recorder's delete button ("g", "УДАЛИТЬ"), which a Z1W has here instead of
// beside its title. A Z1W sends over Ethernet only: no mode selector.
//
// Filling from the login's dump (section 8): the own MAC ends in the two
// octets of the serial number, the other texts are shown as they came. A
// DevicePush shows every text as it came, the MAC included.
//
// Everything runs on the main thread.
#pragma once

#include <array>
#include <string>

#include "console/devices/panel_controls.h"

namespace qvconsole {

// A hidden panel of `id` on `parent` (its frame still to be placed).
ParamPanel BuildZ1wPanel(QWidget* parent, const std::string& id);

// Section 8's texts, or a DevicePush's, into the fifteen edits of a ZWN
// block or a Z1W panel (and the ZWN's mode selector, modes 1 and 2 only):
// the MAC by `macFill` (the dump's MacFill::OwnKeepShort, a push's
// MacFill::AsReceived), every other text as it came, zeros included.
// `values`: Src Port, Dst Port, maximum length, Port1..Port8.
void FillNetworkRows(NetworkRowControls& rows, const std::string& id, const std::string& mac, const std::string& ipv4,
                     const std::string& receiverMac, const std::string& receiverIpv4, int mode,
                     const std::array<std::string, 11>& values, MacFill macFill);

}  // namespace qvconsole
