// The main window in the user's language: detection at start-up, the combo item, and re-texting
// the window from the language file.
#include "Common/install_ui_mainwnd.h"
#include "Common/languages.h"
#include "EventReporter.h"
#include "platform/LocaleLangId.h"
#include "platform/SystemFacts.h"

namespace kv {


// The order matters. The locale picks the language and country, the event reports the country, and
// the combo may replace the index with a visible item. Only after that are the texts applied and
// the panel collapsed.
void InstallUIMainWnd::DetectLanguage() {
    const uint16_t langId = platform::LangIdFromPosixLocale(platform::UiLocaleName());
    std::string country;
    languageIndex_ = LanguageOfLangId(langId, country);
    SendUsageEvent("DownloaderInfo00", "Country", country);  // event code 11530, extra text = country
    SelectLanguageItem(languageIndex_);
    ApplyLanguage();
    ResizePanel(true);
}

void InstallUIMainWnd::SelectLanguageItem(int index) {
    if (languageCombo_ == nullptr) {
        // Without a combo there is nothing to choose from, so English is used.
        languageIndex_ = 0;
        return;
    }
    std::vector<bool> visible;
    for (const auto& item : languageCombo_->items) visible.push_back(item.visible);
    const int choice = ChooseLanguageItem(visible, index);
    // -1, meaning no visible item, becomes English.
    languageIndex_ = choice >= 0 ? choice : 0;
    // A different item raises the item-select notification at once, which applies it.
    window_.SelectItem(languageCombo_, languageIndex_, true);
}

void InstallUIMainWnd::ApplyLanguage() {
    const int index = languageIndex_;
    const UiLanguageInfo& language = UiLanguageAt(index);
    window_.SetTextLanguage(TextLanguageTag(index));

    if (const toolkit::Control* licence = window_.Find(language.licenseControl)) {
        window_.SetText(licenseText_, licence->text);
        // event code 0, extra text = the label
        SendUsageEvent("DownloaderInfo00", "LanguageSetting", std::string("ChangeLanguageTo") + language.name);
        // A loaded configuration's site id takes precedence over siteId_. The height is set only
        // when the licence control exists.
        window_.SetFixedHeight(licenseTextLayout_, LicenseHeight(index, config_ ? config_->Site_id : siteId_));
    }

    std::vector<std::pair<std::string, std::string>> labels;
    if (LanguagePage(package_, index, "install_page", labels) == LanguagePageResult::Found) {
        // Labels are applied last to first, so when a key repeats, its earliest occurrence in file
        // order wins, for both the format fields and the control texts.
        for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
            const auto& [key, text] = *it;
            if (key == "install_label") progressTextFormat_ = text;
            else if (key == "space_need") spaceNeedFormat_ = text;
            else if (key == "space_free") spaceFreeFormat_ = text;
            if (toolkit::Control* c = window_.Find(key)) window_.SetText(c, text);
        }
    }

    // These are shown again when OnMessage handles the WM_RESHOW_SETTING_LINKS posted below.
    window_.SetVisible(licenseLink_, false);
    window_.SetVisible(installSetting_, false);
    window_.SetText(spaceFree_, FormatWithDouble(spaceFreeFormat_, static_cast<double>(freeSpaceGb_)));
    window_.SetText(spaceNeed_, FormatWithText(spaceNeedFormat_, LayoutText("ProductSize")));
    window_.PostMessage(WM_RESHOW_SETTING_LINKS);
}

}  // namespace kv
