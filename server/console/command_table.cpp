// The dispatch table of the console protocol: every command letter, its
// access rule and its handler. A command whose handler is nullptr is not
// served yet and is treated as an unlisted command. Each handler lives in its
// own file under requests/ and is declared in requests/handlers.h; adding one
// means naming it in its line here.
#include "server/console/request_cycle.h"
#include "server/console/requests/handlers.h"

namespace qvhttp {

namespace {

constexpr CommandEntry kCommands[] = {
    // Login and configuration download
    {'a', "LoginRequest", Access::Anyone, LoginRequest},

    // General settings
    {'b', "SaveGeneralSettings", Access::SettingsRight, SaveGeneralSettings},

    // Records
    {'d', "QueryRecords", Access::Registered, QueryRecords},

    {'i', "FetchRecording", Access::Registered, FetchRecording},

    {'m', "SetRecordComment", Access::Registered, SetRecordComment},

    {'n', "DeleteRecords", Access::DeletionRight, DeleteRecords},

    {'r', "SetKeepRecord", Access::SettingsRight, SetKeepRecord},

    {'z', "TrafficReport", Access::Registered, TrafficReport},

    // Users
    {'e', "ChangePassword", Access::FirstUser, ChangePassword},

    {'f', "AddUser", Access::FirstUser, AddUser},

    {'g', "DeleteUser", Access::FirstUser, DeleteUser},

    {'h', "EditUser", Access::FirstUser, EditUser},

    // Console registry
    {'j', "Logout", Access::RegisteredOnly, Logout},

    // Live listening
    {'l', "StartListening", Access::ListeningRight, StartListening},

    {'s', "StopListening", Access::Registered, StopListening},

    // Line and device tables
    {'c', "SetZmLineFlag", Access::SettingsRight, SetZmLineFlag},

    {'k', "SetZsDeviceValues", Access::SettingsRight, SetZsDeviceValues},

    {'o', "SaveLineNames", Access::SettingsRight, SaveLineNames},

    {'p', "ReadZsLineValues", Access::SettingsRight, ReadZsLineValues},

    {'q', "ForgetDevice", Access::SettingsRight, ForgetDevice},

    {'w', "LinkTest", Access::Registered, LinkTest},

    // Device parameters, search, announcements, module restart
    {'y', "WriteDeviceParams", Access::SettingsRight, WriteDeviceParams},

    {'x', "ReadDeviceParams", Access::SettingsRight, ReadDeviceParams},

    {'1', "WriteAnnouncement", Access::SettingsRight, WriteAnnouncement},

    {'2', "DeleteAnnouncement", Access::SettingsRight, DeleteAnnouncement},

    {'3', "SearchNetworkRecorders", Access::SettingsRight, SearchNetworkRecorders},

    {'4', "ReplaceAnnouncement", Access::SettingsRight, ReplaceAnnouncement},

    {'5', "RestartModules", Access::SettingsRight, RestartModules},
};

}  // namespace

std::span<const CommandEntry> CommandTable() { return kCommands; }

const CommandEntry* FindCommand(char letter) {
    for (const CommandEntry& c : kCommands)
        if (c.letter == letter) return &c;
    return nullptr;
}

}  // namespace qvhttp
