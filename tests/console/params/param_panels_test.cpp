// The parameter panels' save, read and reset against a scripted server on
// loopback: the request bytes, the message each failure shows, that nothing
// is sent where a check fails, and ParamExchangeFlag (set during a network
// save or read and a USB read only, clear after every action). Also the
// panel toggles and the MAC edits' unlock timing.
#include <gtest/gtest.h>

#include "common/protocol_field.h"
#include "console/devices/params/param_panels.h"
#include "tests/console/params/panel_texts.h"
#include "tests/console/params/scripted_server.h"
#include "tests/console/params/test_host.h"
#include "tests/support/install_root.h"

namespace qvconsole::devices::test {
namespace {

const std::string kZwn = "KOLVEN_ZW000008";
const std::string kZ1w = "KOLVEN_Z1WK0009";
const std::string kZsx = "KOLVEN_ZS0X0010";
const std::string kZkx = "KOLVEN_ZK0X0011";
const std::string kZm4 = "KOLVEN_ZM400004";
const std::string kMac = "00.1A.2B.3C.4D.5E";

const std::string kWriteOk = std::string("\x01\x00", 2);
const std::string kWriteFailed = std::string("\x00\x00", 2);

class PanelTest : public ScriptedServerTest {};


const std::string kGoodNetworkHead =
    "00 1A 2B 3C 4D 5E C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 02 1B 92 15 90 15 91 07 D0 "
    "00 01 00 02 00 03 00 04 00 05 00 06 00 07 FF FF";

TEST_F(PanelTest, NetworkSaveSendsTheBlockAndHoldsTheFlagMeanwhile) {
    for (auto [kind, id] : {std::pair{NetworkKind::ZWN, kZwn}, std::pair{NetworkKind::Z1W, kZ1w}}) {
        server_.Script('y', kWriteOk);
        NetworkParamPanel panel(host_, requests_, kind);
        NetworkPanelTexts texts = GoodNetworkTexts();
        panel.Save(id, texts);
        EXPECT_TRUE(Messages().empty()) << id;
        const std::string sent = SentOne();
        ASSERT_EQ(sent.size(), 32u + 245u) << id;
        EXPECT_EQ(sent.substr(0, 32), Head('y', id));
        EXPECT_EQ(Hex(sent.substr(32, 45)), kGoodNetworkHead) << id;
        EXPECT_EQ(Hex(sent.substr(32 + 45, 2)), "1A FC");
        EXPECT_EQ(Hex(sent.substr(32 + 243, 2)), "1A 99");
        EXPECT_EQ(texts, GoodNetworkTexts());
        ASSERT_FALSE(probe_.flagDuringExchange.empty());
        EXPECT_TRUE(probe_.flagDuringExchange.back());
        EXPECT_EQ(probe_.timeouts.back(), kWriteParamsTimeout);
        EXPECT_FALSE(host_.ParamExchangeFlag);
    }
}

// One row of the save table: an edit changed, the reply scripted, what is shown and sent.
struct NetworkSaveCase {
    const char* what;
    NetworkKind kind;
    std::function<void(NetworkPanelTexts&)> edit;
    std::string reply;        // scripted reply of y ("" none: the server closes)
    std::string message;      // shown; "" none
    bool sends;
    std::string bytes29to44;  // when it sends: Port1..Port8 as sent ("" not checked)
    std::string bytes6to19 = "";
};

TEST_F(PanelTest, NetworkSaveTable) {
    const std::string t134 = "Ошибка ввода данных!";
    const NetworkSaveCase cases[] = {
        {"Port3 not a number", NetworkKind::ZWN, [](auto& t) { t.ports[2] = "x"; }, kWriteOk, "Неправильный ввод данных!", false, ""},
        {"Port1 70000", NetworkKind::ZWN, [](auto& t) { t.ports[0] = "70000"; }, kWriteOk, "Неправильный ввод данных!", false, ""},
        {"Src Port -2", NetworkKind::Z1W, [](auto& t) { t.srcPort = "-2"; }, kWriteOk, "Неправильный ввод данных!", false, ""},
        {"max length 1.5", NetworkKind::ZWN, [](auto& t) { t.maxLength = "1.5"; }, kWriteOk, "Неправильный ввод данных!", false, ""},
        {"-1 and empty are unset, 65535 kept", NetworkKind::ZWN,
         [](auto& t) { t.ports = {"-1", " ", "65535", "0", "", "", "", " 9 "}; }, kWriteOk, "", true,
         "FF FF FF FF FF FF 00 00 FF FF FF FF FF FF 00 09"},
        {"Ethernet with the IPv4 empty", NetworkKind::ZWN, [](auto& t) { t.ipv4 = " "; }, kWriteOk, "Введите данные!", false, ""},
        {"Ethernet with the receiver MAC empty", NetworkKind::ZWN, [](auto& t) { t.receiverMac = ""; }, kWriteOk,
         "Введите данные!", false, ""},
        {"USB with the three addresses empty", NetworkKind::ZWN,
         [](auto& t) { t.modeIndex = kModeIndexUsb; t.ipv4 = t.receiverMac = t.receiverIpv4 = ""; }, kWriteOk, "", true, "",
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"Z1W with the receiver IPv4 empty", NetworkKind::Z1W,
         [](auto& t) { t.modeIndex = kModeIndexUsb; t.receiverIpv4 = ""; }, kWriteOk, "Введите данные!", false, ""},
        {"empty MAC", NetworkKind::ZWN, [](auto& t) { t.mac = ""; }, kWriteOk, "Ошибка ввода данных.", false, ""},
        {"MAC with colons", NetworkKind::Z1W, [](auto& t) { t.mac = "00:1A:2B:3C:4D:5E"; }, kWriteOk, "Ошибка ввода данных.", false, ""},
        {"IPv4 octet 300", NetworkKind::ZWN, [](auto& t) { t.ipv4 = "192.168.1.300"; }, kWriteOk, "Ошибка ввода данных.", false, ""},
        {"receiver MAC part 0x1A", NetworkKind::ZWN, [](auto& t) { t.receiverMac = "0x1A.00.00.00.00.00"; }, kWriteOk,
         "Ошибка ввода данных.", false, ""},
        {"server answers 0", NetworkKind::ZWN, [](auto&) {}, kWriteFailed, "Ошибка записи данных.", true, ""},
        {"server answers nothing", NetworkKind::Z1W, [](auto&) {}, "", t134, true, ""},
        {"server answers one byte", NetworkKind::ZWN, [](auto&) {}, std::string("\x01", 1), t134, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sends) server_.Script('y', c.reply);
        NetworkParamPanel panel(host_, requests_, c.kind);
        NetworkPanelTexts texts = GoodNetworkTexts();
        c.edit(texts);
        const NetworkPanelTexts before = texts;
        panel.Save(c.kind == NetworkKind::ZWN ? kZwn : kZ1w, texts);
        const auto shown = Messages();
        if (c.message.empty()) {
            EXPECT_TRUE(shown.empty());
        } else {
            EXPECT_EQ(shown, std::vector<std::string>{c.message});
        }
        EXPECT_FALSE(host_.ParamExchangeFlag);
        EXPECT_EQ(texts, before);
        auto sent = Sent();
        if (!c.sends) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        if (!c.bytes29to44.empty()) {
            EXPECT_EQ(Hex(sent[0].substr(32 + 29, 16)), c.bytes29to44);
        }
        if (!c.bytes6to19.empty()) {
            EXPECT_EQ(Hex(sent[0].substr(32 + 6, 14)), c.bytes6to19);
        }
    }
    EXPECT_TRUE(host_.errors.empty());
}

TEST_F(PanelTest, NetworkSaveWithARefusedConnectionShowsText134) {
    TcpRequestClient refused("127.0.0.1", RefusingPort());
    DeviceRequests requests(refused);
    NetworkParamPanel panel(host_, requests, NetworkKind::ZWN);
    panel.Save(kZwn, GoodNetworkTexts());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка ввода данных!"});
    EXPECT_FALSE(host_.ParamExchangeFlag);
}

TEST_F(PanelTest, WithoutTheSettingsRightNothingHappens) {
    host_.mayChange = false;
    NetworkPanelTexts net = GoodNetworkTexts();
    UsbPanelTexts usb;
    usb.mac = kMac;
    for (auto kind : {NetworkKind::ZWN, NetworkKind::Z1W}) {
        NetworkParamPanel panel(host_, requests_, kind);
        panel.Save(kZwn, net);
        panel.Read(kZwn, net);
        panel.Reset(kZwn, net);
    }
    for (auto kind : {UsbKind::ZSX, UsbKind::ZKX, UsbKind::ZM4}) {
        UsbParamPanel panel(host_, requests_, kind);
        panel.Save(kZsx, usb);
        panel.Read(kZsx, usb);
        panel.Reset(kZsx, usb);
    }
    std::vector<PanelVisibility> panels{{kZm4, false}};
    EXPECT_FALSE(TogglePanel(host_, panels, kZm4));
    EXPECT_FALSE(panels[0].visible);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(probe_.flagDuringExchange.empty());
    EXPECT_EQ(net, GoodNetworkTexts());
}

std::string NetworkReply(std::uint8_t mode, const std::string& port1) {
    return Bytes("5A 57 4E 2D 00 01 C0 A8 00 0A 00 11 22 3A 4B 5C C0 A8 00 01") + std::string(1, static_cast<char>(mode)) +
           Bytes("1B 92 15 90 15 91 07 D0") + Bytes(port1) + Bytes("00 02 00 03 00 04 00 05 00 06 00 07 FF FF");
}

TEST_F(PanelTest, NetworkReadFillsTheEditsOrShowsNoData) {
    NetworkParamPanel zwn(host_, requests_, NetworkKind::ZWN);
    NetworkPanelTexts texts;
    texts.mac = "keep me";
    texts.ports[0] = "old";
    server_.Script('x', NetworkReply(2, "FF FF"));
    zwn.Read(kZwn, texts);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(SentOne(), Head('x', kZwn));
    EXPECT_TRUE(probe_.flagDuringExchange.back());
    EXPECT_EQ(probe_.timeouts.back(), kReadParamsTimeout);
    EXPECT_FALSE(host_.ParamExchangeFlag);
    NetworkPanelTexts want;
    want.mac = "keep me";
    want.ipv4 = "192.168.0.10";
    want.receiverMac = "00.11.22.3A.4B.5C";
    want.receiverIpv4 = "192.168.0.1";
    want.ports = {"", "2", "3", "4", "5", "6", "7", ""};
    want.srcPort = "5520";
    want.dstPort = "5521";
    want.maxLength = "2000";
    want.modeIndex = kModeIndexEthernet;
    EXPECT_EQ(texts, want);

    // A mode byte the selector has no entry for leaves the selector.
    server_.Script('x', NetworkReply(7, "00 01"));
    zwn.Read(kZwn, texts);
    EXPECT_EQ(texts.modeIndex, kModeIndexEthernet);
    EXPECT_EQ(texts.ports[0], "1");
    // A Z1W panel has no selector.
    NetworkParamPanel z1w(host_, requests_, NetworkKind::Z1W);
    NetworkPanelTexts z1wTexts;
    z1wTexts.modeIndex = 5;
    server_.Script('x', NetworkReply(1, "00 01"));
    z1w.Read(kZ1w, z1wTexts);
    EXPECT_EQ(z1wTexts.modeIndex, 5);
    EXPECT_EQ(z1wTexts.ipv4, "192.168.0.10");
    Sent();

    // No data: four zero bytes, a reply cut short, no reply, no server.
    const std::string fourZeros = std::string(4, '\0') + NetworkReply(2, "00 01").substr(4);
    for (const std::string& reply : {fourZeros, std::string(20, '\x01'), std::string()}) {
        server_.Script('x', reply);
        NetworkPanelTexts unchanged = texts;
        zwn.Read(kZwn, unchanged);
        EXPECT_EQ(unchanged, texts);
        EXPECT_EQ(Messages(), std::vector<std::string>{"Нет данных!"});
        EXPECT_FALSE(host_.ParamExchangeFlag);
    }
    EXPECT_EQ(Sent().size(), 3u);
    TcpRequestClient refused("127.0.0.1", RefusingPort());
    DeviceRequests none(refused);
    NetworkParamPanel offline(host_, none, NetworkKind::ZWN);
    NetworkPanelTexts unchanged = texts;
    offline.Read(kZwn, unchanged);
    EXPECT_EQ(unchanged, texts);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Нет данных!"});
    EXPECT_FALSE(host_.ParamExchangeFlag);
}

TEST_F(PanelTest, NetworkResetWritesTheDefaultsAndShowsThem) {
    struct {
        NetworkKind kind;
        std::string id;
        std::string head;
        std::string rest;  // Port3..8 shown
        int mode;
    } kinds[] = {
        {NetworkKind::ZWN, kZwn,
         "00 1A 2B 3C 4D 5E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 9C EE 15 90 15 91 07 D0 "
         "00 00 FD E8 FF FF FF FF FF FF FF FF FF FF FF FF",
         "", kModeIndexUsb},
        {NetworkKind::Z1W, kZ1w,
         "00 1A 2B 3C 4D 5E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 9C EE 15 90 15 91 07 D0 "
         "00 00 FD E8 00 00 00 00 00 00 00 00 00 00 00 00",
         "0", kModeIndexEthernet},
    };
    for (const auto& k : kinds) {
        NetworkParamPanel panel(host_, requests_, k.kind);
        NetworkPanelTexts texts = GoodNetworkTexts();
        texts.mac = " " + kMac + " ";  // trimmed for the reset
        server_.Script('y', kWriteOk);
        panel.Reset(k.id, texts);
        EXPECT_TRUE(Messages().empty());
        const std::string sent = SentOne();
        ASSERT_EQ(sent.size(), 277u);
        EXPECT_EQ(sent.substr(0, 32), Head('y', k.id));
        EXPECT_EQ(Hex(sent.substr(32, 45)), k.head);
        EXPECT_FALSE(probe_.flagDuringExchange.back());  // a reset leaves the flag alone
        EXPECT_EQ(texts.ipv4, "0.0.0.0");
        EXPECT_EQ(texts.receiverMac, "0.0.0.0.0.0");
        EXPECT_EQ(texts.receiverIpv4, "0.0.0.0");
        EXPECT_EQ(texts.ports[0], "0");
        EXPECT_EQ(texts.ports[1], "65000");
        for (int i = 2; i < 8; ++i) EXPECT_EQ(texts.ports[i], k.rest);
        EXPECT_EQ(texts.srcPort, "5520");
        EXPECT_EQ(texts.dstPort, "5521");
        EXPECT_EQ(texts.maxLength, "2000");
        // The ZWN selector shows USB; a Z1W panel has none and keeps its value.
        EXPECT_EQ(texts.modeIndex, k.kind == NetworkKind::ZWN ? kModeIndexUsb : kModeIndexEthernet);
        EXPECT_EQ(texts.mac, " " + kMac + " ");

        // Answered 0: the message, the edits unchanged.
        server_.Script('y', kWriteFailed);
        NetworkPanelTexts kept = GoodNetworkTexts();
        panel.Reset(k.id, kept);
        EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка записи данных."});
        EXPECT_EQ(kept, GoodNetworkTexts());
        EXPECT_EQ(Sent().size(), 1u);

        // An unusable MAC: nothing sent, nothing shown.
        kept.mac = "";
        panel.Reset(k.id, kept);
        EXPECT_TRUE(Messages().empty());
        EXPECT_TRUE(Sent().empty());
    }
    // No server: the general error box.
    TcpRequestClient refused("127.0.0.1", RefusingPort());
    DeviceRequests none(refused);
    NetworkParamPanel offline(host_, none, NetworkKind::ZWN);
    NetworkPanelTexts kept = GoodNetworkTexts();
    offline.Reset(kZwn, kept);
    EXPECT_EQ(host_.errors.size(), 1u);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(kept, GoodNetworkTexts());
}


TEST_F(PanelTest, UsbSaveSendsTheBlockWithTheKindsChecksumAndLineSettings) {
    struct {
        UsbKind kind;
        std::string id;
        int line1, line2;
        std::string checksum, byte36;
    } cases[] = {
        {UsbKind::ZSX, kZsx, kLineLong, kLineLong, "19 94", "03"},
        {UsbKind::ZSX, kZsx, kLineShort, kLineShort, "19 94", "00"},
        {UsbKind::ZSX, kZsx, kLineLong, kLineShort, "19 94", "01"},
        {UsbKind::ZKX, kZkx, kLineLong, kLineLong, "19 94", "0F"},
        {UsbKind::ZM4, kZm4, kLineLong, kLineLong, "1A D4", "0F"},
    };
    for (const auto& c : cases) {
        server_.Script('y', kWriteOk);
        UsbParamPanel panel(host_, requests_, c.kind);
        UsbPanelTexts texts = GoodUsbTexts();
        texts.line1 = c.line1;
        texts.line2 = c.line2;
        panel.Save(c.id, texts);
        EXPECT_TRUE(Messages().empty());
        const std::string sent = SentOne();
        ASSERT_EQ(sent.size(), 32u + 49u);
        EXPECT_EQ(sent.substr(0, 32), Head('y', c.id));
        EXPECT_EQ(Hex(sent.substr(32)), "06 05 04 03 02 01 50 52 4F 00 1A 2B 3C 4D 5E C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 " +
                                            c.checksum + " 15 90 15 91 01 " + c.byte36 +
                                            " 90 90 90 90 00 00 00 00 00 00 00 00");
        EXPECT_FALSE(probe_.flagDuringExchange.back());
        EXPECT_EQ(probe_.timeouts.back(), kWriteParamsTimeout);
    }
}

TEST_F(PanelTest, UsbSaveTable) {
    const std::string bad = "Ошибка ввода данных.";
    struct {
        const char* what;
        std::function<void(UsbPanelTexts&)> edit;
        std::string reply;
        std::string message;
        bool sends;
        std::string addressesAndPorts = "";  // bytes 15..34 when sent
    } cases[] = {
        {"USB with every edit but the MAC empty", [](auto& t) { t.ipv4 = t.receiverMac = t.receiverIpv4 = t.srcPort = t.dstPort = ""; },
         kWriteOk, "", true, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 9A F0 00 00 00 00"},
        {"Ethernet with every edit but the MAC empty",
         [](auto& t) { t.modeIndex = kModeIndexEthernet; t.ipv4 = t.receiverMac = t.receiverIpv4 = t.srcPort = t.dstPort = ""; },
         kWriteOk, bad, false},
        {"Ethernet with the ports empty", [](auto& t) { t.modeIndex = kModeIndexEthernet; t.srcPort = ""; }, kWriteOk, bad, false},
        {"port 70000", [](auto& t) { t.dstPort = "70000"; }, kWriteOk, bad, false},
        {"port x", [](auto& t) { t.srcPort = "x"; }, kWriteOk, bad, false},
        {"port -1 is unset", [](auto& t) { t.srcPort = "-1"; t.dstPort = " 0 "; }, kWriteOk, "", true,
         "C0 A8 00 0A 00 11 22 33 44 55 C0 A8 00 01 19 94 FF FF 00 00"},
        {"octet 300", [](auto& t) { t.receiverIpv4 = "192.168.1.300"; }, kWriteOk, bad, false},
        {"empty MAC", [](auto& t) { t.mac = " "; }, kWriteOk, bad, false},
        {"MAC with colons", [](auto& t) { t.mac = "00:1A:2B:3C:4D:5E"; }, kWriteOk, bad, false},
        {"server answers 0", [](auto&) {}, kWriteFailed, "Ошибка записи данных.", true},
        {"server answers nothing", [](auto&) {}, "", bad, true},
    };
    UsbParamPanel panel(host_, requests_, UsbKind::ZSX);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UsbPanelTexts texts = GoodUsbTexts();
        c.edit(texts);
        const UsbPanelTexts before = texts;
        if (c.sends) server_.Script('y', c.reply);
        panel.Save(kZsx, texts);
        const auto shown = Messages();
        if (c.message.empty()) {
            EXPECT_TRUE(shown.empty());
        } else {
            EXPECT_EQ(shown, std::vector<std::string>{c.message});
        }
        EXPECT_EQ(texts, before);
        EXPECT_FALSE(host_.ParamExchangeFlag);
        const auto sent = Sent();
        EXPECT_EQ(sent.size(), c.sends ? 1u : 0u);
        if (!c.addressesAndPorts.empty() && sent.size() == 1) {
            EXPECT_EQ(Hex(sent[0].substr(32 + 15, 20)), c.addressesAndPorts);
        }
    }
    TcpRequestClient refused("127.0.0.1", RefusingPort());
    DeviceRequests none(refused);
    UsbParamPanel offline(host_, none, UsbKind::ZM4);
    offline.Save(kZm4, GoodUsbTexts());
    EXPECT_EQ(Messages(), std::vector<std::string>{bad});
    EXPECT_TRUE(host_.errors.empty());
}

std::string UsbReply(const std::string& head, std::uint8_t mode) {
    std::string r = head + std::string(1, static_cast<char>(mode));
    r.resize(45, '\0');
    return r;
}

TEST_F(PanelTest, UsbReadFillsByTheUsbLayoutAndEmptiesZeroValues) {
    UsbParamPanel panel(host_, requests_, UsbKind::ZKX);
    UsbPanelTexts texts;
    texts.mac = "kept";
    texts.line1 = kLineLong;
    server_.Script('x', UsbReply(Bytes("01 C0 A8 00 0A 00 11 22 3A 4B 5C C0 A8 00 01 19 94 15 90 15 91"), 2));
    panel.Read(kZkx, texts);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(SentOne(), Head('x', kZkx));
    EXPECT_TRUE(probe_.flagDuringExchange.back());
    EXPECT_EQ(probe_.timeouts.back(), kReadParamsTimeout);
    EXPECT_FALSE(host_.ParamExchangeFlag);
    UsbPanelTexts want;
    want.mac = "kept";
    want.line1 = kLineLong;
    want.ipv4 = "192.168.0.10";
    want.receiverMac = "00.11.22.3A.4B.5C";
    want.receiverIpv4 = "192.168.0.1";
    want.srcPort = "5520";
    want.dstPort = "5521";
    want.modeIndex = kModeIndexEthernet;
    EXPECT_EQ(texts, want);

    // Zero addresses and a zero port show empty edits; mode byte 0 leaves the selector.
    server_.Script('x', UsbReply(Bytes("01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 9A F0 00 00 15 91"), 0));
    panel.Read(kZkx, texts);
    want.ipv4 = want.receiverMac = want.receiverIpv4 = want.srcPort = "";
    EXPECT_EQ(texts, want);

    // No data, a short reply or no reply: nothing changes, nothing is shown.
    for (const std::string& reply : {std::string(45, '\0'), std::string(44, '\x01'), std::string()}) {
        server_.Script('x', reply);
        panel.Read(kZkx, texts);
        EXPECT_EQ(texts, want);
        EXPECT_TRUE(Messages().empty());
        EXPECT_TRUE(host_.errors.empty());
        EXPECT_FALSE(host_.ParamExchangeFlag);
    }
    EXPECT_EQ(Sent().size(), 4u);
}

TEST_F(PanelTest, UsbResetWritesZeroAddressesAndEmptiesTheEdits) {
    struct {
        UsbKind kind;
        std::string id;
        std::string checksum;
    } kinds[] = {{UsbKind::ZSX, kZsx, "9A F0"}, {UsbKind::ZKX, kZkx, "9A F0"}, {UsbKind::ZM4, kZm4, "9C 30"}};
    for (const auto& k : kinds) {
        UsbParamPanel panel(host_, requests_, k.kind);
        UsbPanelTexts texts = GoodUsbTexts();
        texts.mac = kMac + " ";
        texts.modeIndex = kModeIndexEthernet;
        texts.line1 = texts.line2 = kLineLong;
        server_.Script('y', kWriteOk);
        panel.Reset(k.id, texts);
        EXPECT_TRUE(Messages().empty());
        const std::string sent = SentOne();
        EXPECT_EQ(sent.substr(0, 32), Head('y', k.id));
        EXPECT_EQ(Hex(sent.substr(32)), "06 05 04 03 02 01 50 52 4F 00 1A 2B 3C 4D 5E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " +
                                            k.checksum + " 00 00 00 00 01 0F 90 90 90 90 00 00 00 00 00 00 00 00");
        UsbPanelTexts want;
        want.mac = kMac + " ";
        want.line1 = want.line2 = kLineLong;
        EXPECT_EQ(texts, want);

        server_.Script('y', kWriteFailed);
        UsbPanelTexts kept = GoodUsbTexts();
        panel.Reset(k.id, kept);
        EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка записи данных."});
        EXPECT_EQ(kept, GoodUsbTexts());
        kept.mac = "00.1A.2B";
        panel.Reset(k.id, kept);
        EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка ввода данных."});
        EXPECT_EQ(Sent().size(), 1u);
    }
    EXPECT_FALSE(host_.ParamExchangeFlag);
    EXPECT_EQ(probe_.flagDuringExchange, std::vector<bool>(6, false));

    // No server: the general error box, the edits unchanged.
    TcpRequestClient refused("127.0.0.1", RefusingPort());
    DeviceRequests none(refused);
    UsbParamPanel offline(host_, none, UsbKind::ZSX);
    UsbPanelTexts kept = GoodUsbTexts();
    offline.Reset(kZsx, kept);
    EXPECT_EQ(host_.errors.size(), 1u);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(kept, GoodUsbTexts());
}

TEST(PanelToggle, TheClickedPanelFlipsAndEveryOtherCloses) {
    RecordingHost host;
    std::vector<PanelVisibility> panels{{"A", false}, {"B", true}, {"C", false}};
    EXPECT_EQ(TogglePanel(host, panels, "A"), std::optional<std::size_t>(0));
    EXPECT_TRUE(panels[0].visible);
    EXPECT_FALSE(panels[1].visible);
    EXPECT_EQ(TogglePanel(host, panels, "A"), std::nullopt);
    EXPECT_FALSE(panels[0].visible);
    EXPECT_EQ(TogglePanel(host, panels, "C"), std::optional<std::size_t>(2));
    EXPECT_EQ(TogglePanel(host, panels, "unknown"), std::nullopt);
    for (const auto& p : panels) EXPECT_FALSE(p.visible);
}

TEST(MacUnlock, TheThirdDoubleClickWithinTenSecondsOfEachUnlocks) {
    struct {
        std::int64_t start;
        std::vector<std::int64_t> at;  // ms after start
        std::vector<bool> unlocks;
    } runs[] = {
        {5'000'000, {0, 9000, 18000}, {false, false, true}},
        {5'000'000, {0, 4000, 15000}, {false, false, false}},
        {5'000'000, {0, 4000, 15000, 16000, 17000}, {false, false, false, false, true}},
        {5'000'000, {0, 10000, 20000, 21000, 22000, 23000}, {false, false, true, false, false, true}},
        {5'000'000, {0, 10001, 20002}, {false, false, false}},
        // The millisecond tick wraps at 32 bits between the clicks.
        {0xFFFF'FFFFll - 3000, {0, 5000, 10000}, {false, false, true}},
    };
    for (const auto& run : runs) {
        qv::platform::ManualClock clock(qv::platform::ManualClock::SleepMode::Advances, run.start);
        MacUnlock unlock(clock);
        std::int64_t at = 0;
        for (std::size_t i = 0; i < run.at.size(); ++i) {
            clock.Advance(run.at[i] - at);
            at = run.at[i];
            EXPECT_EQ(unlock.DoubleClick(), run.unlocks[i]) << "click at " << at << " ms";
        }
    }
}

}  // namespace
}  // namespace qvconsole::devices::test
