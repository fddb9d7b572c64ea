// Panel edits as an operator fills them for 192.168.0.10 sending to
// 192.168.0.1 (receiver MAC 00.11.22.33.44.55), ports 5520 and 5521.
#pragma once

#include "console/devices/params/param_panels.h"

namespace qvconsole::devices::test {

// ZWN/Z1W: Port1..Port7 1 to 7, Port8 empty, maximum length 2000, Ethernet,
// the IPv4 typed with blanks around it.
inline NetworkPanelTexts GoodNetworkTexts() {
    NetworkPanelTexts t;
    t.mac = "00.1A.2B.3C.4D.5E";
    t.ipv4 = " 192.168.0.10 ";
    t.receiverMac = "00.11.22.33.44.55";
    t.receiverIpv4 = "192.168.0.1";
    t.ports = {"1", "2", "3", "4", "5", "6", "7", ""};
    t.srcPort = "5520";
    t.dstPort = "5521";
    t.maxLength = "2000";
    t.modeIndex = kModeIndexEthernet;
    return t;
}

// ZSX/ZKX/ZM4 in USB mode, both E1 lines short.
inline UsbPanelTexts GoodUsbTexts() {
    UsbPanelTexts t;
    t.mac = "00.1A.2B.3C.4D.5E";
    t.ipv4 = "192.168.0.10";
    t.receiverMac = "00.11.22.33.44.55";
    t.receiverIpv4 = "192.168.0.1";
    t.srcPort = "5520";
    t.dstPort = "5521";
    t.modeIndex = kModeIndexUsb;
    return t;
}

}  // namespace qvconsole::devices::test
