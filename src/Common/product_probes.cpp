/*
 * Reads and changes the product's state on the machine through the platform layer. AppIsRunning
 * compares each process's executable name with the configured one, and IsPendingFileRename looks
 * for a folder in the system's pending rename list. StopProductService picks a service by software
 * id and stops it with a bounded wait. SetInstalledLanguage writes the chosen language to the
 * registry, with the key and the form of the value picked by the downloader id. Each call works
 * only from its arguments and keeps no state.
 */
#include "Common/product_probes.h"

#include "AppLog.h"
#include "FuntionImpl/InstallerRun.h"
#include "InstallRunView.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/ServiceControl.h"

namespace kv {

bool AppIsRunning(const CConfigure& config, InstallRunView& view) {
    std::vector<platform::ProcessEntry> processes;
    if (!platform::ListProcesses(processes)) return false;
    for (const auto& p : processes) {
        // The match is an exact, case-sensitive comparison of the executable name, and the first
        // match ends the scan.
        if (p.exeName == config.Process_name) {
            LOG(INFO) << p.exeName << "," << config.Process_name << "ID:" << p.pid;
            view.ShowMessage(kMessageAppExist);
            return false;
        }
    }
    return true;
}

bool IsPendingFileRename(const std::string& folder) {
    platform::RegValue value;
    if (platform::Registry::Default().GetValue(platform::RegRoot::LocalMachine,
                                               "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                               "PendingFileRenameOperations", value) != platform::RegStatus::Ok)
        return false;
    // The trailing "/" keeps a folder from matching a longer name that only starts with it, e.g.
    // "/opt/app" inside "/opt/app2/x".
    const std::string needle = folder + "/";
    for (const std::string& entry : value.Items())
        if (entry.find(needle) != std::string::npos) return true;
    return false;
}

int StopProductService(const CConfigure& config) {
    std::string service;
    // Other software ids have no service, so 0 is returned without reaching the service manager.
    if (config.Software_id == 6) service = "KestrovaneWinAdService";
    else if (config.Software_id == 105) service = "KestrovaneDataRecoveryService";
    else return 0;
    return static_cast<int>(platform::StopService(service, kServiceStopBoundMs));
}

bool SetInstalledLanguage(const CConfigure& config, int index) {
    static const char* const locales[] = {"en_US", "ja_JP", "zh_CN", "es_ES", "de_DE", "fr_FR", "ru_RU",
                                          "pt_BR", "en_US", "en_US", "zh_TW"};
    auto& reg = platform::Registry::Default();
    auto write = [&reg](platform::RegRoot root, const std::string& key, const std::string& name, const std::string& data) {
        return reg.SetValue(root, key, name, platform::RegValue::String(data)) == platform::RegStatus::Ok;
    };
    // Downloader id 104 stores only a language name: index 2 gives "Chinese" and any other index
    // gives "English". Ids 113 to 115 store a locale, and an index outside 0..10 falls back to
    // "en_US".
    const int id = config.Downloader_id;
    if (id == 104)
        return write(platform::RegRoot::CurrentUser, "Software\\Pelluvia\\Vantorel", "kCurrentLanguage",
                     index == 2 ? "Chinese" : "English");
    if (id == 113 || id == 114 || id == 115)
        return write(platform::RegRoot::CurrentUser, "Software\\Kestrovane\\Tavimore", "Lang",
                     index >= 0 && index <= 10 ? locales[index] : "en_US");
    std::string key;
    // Every other id writes the setup's language record into the uninstall entry. It uses the
    // 32-bit view when that branch opens and the native one otherwise, and returns false when
    // neither opens.
    if (reg.OpenKey(platform::RegRoot::LocalMachine, "SoftWare\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall") ==
        platform::RegStatus::Ok)
        key = "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" + config.Software_name + "}_is1";
    else if (reg.OpenKey(platform::RegRoot::LocalMachine, "SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall") ==
             platform::RegStatus::Ok)
        key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" + config.Software_name + "}_is1";
    else
        return false;
    // The installer's code, always "ja" for Japanese (downloader id 0 never asks for "jp").
    return write(platform::RegRoot::LocalMachine, key, "Inno Setup: Language", InstallerLanguageCode(index, 0));
}

}  // namespace kv
