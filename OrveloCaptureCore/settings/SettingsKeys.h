#pragma once

#include <QString>

// Keys of the user defaults. Parts that read or write a key directly use these
// names, so no two parts spell one key in two ways.
namespace SettingsKeys {

// Server connection, written by sign-in and read by the REST client.
inline const QString odooUrl = QStringLiteral("odoo_url");
inline const QString odooDb = QStringLiteral("odoo_db");
inline const QString connectedUserName = QStringLiteral("connected_user_name");

inline const QString appearance = QStringLiteral("appearance");
inline const QString menuBarIcon = QStringLiteral("general.menuBarIcon");
inline const QString crashReportsEnabled = QStringLiteral("crash_reports_enabled");
inline const QString updateChannel = QStringLiteral("update_channel");
inline const QString chromeExtensionId = QStringLiteral("chrome_extension_id");
inline const QString extensionInstallPromptShown = QStringLiteral("extension_install_prompt_shown");
inline const QString captureSaveLocation = QStringLiteral("capture_save_location");
inline const QString screenshotCountdownDuration = QStringLiteral("screenshot_countdown_duration");
inline const QString captureOcrEnabled = QStringLiteral("capture_ocr_enabled");
inline const QString aiDescriptionsEnabled = QStringLiteral("ai_descriptions_enabled");
inline const QString captureAutoClipboard = QStringLiteral("capture_auto_clipboard");
inline const QString captureFlashEnabled = QStringLiteral("capture_flash_enabled");
inline const QString captureSoundEnabled = QStringLiteral("capture_sound_enabled");
inline const QString screenshotsEnabled = QStringLiteral("screenshots_enabled");
inline const QString recordingDefaultFormat = QStringLiteral("recording_default_format");
inline const QString recordingFps = QStringLiteral("recording_fps");
inline const QString recordingMaxResolution = QStringLiteral("recording_max_resolution");
inline const QString recordingRetina1x = QStringLiteral("recording_retina_1x");
inline const QString recordingMicEnabled = QStringLiteral("recording_mic_enabled");
inline const QString recordingMicDeviceId = QStringLiteral("recording_mic_device_id");
inline const QString recordingSystemAudioEnabled = QStringLiteral("recording_system_audio_enabled");
inline const QString recordingShowCameraBubble = QStringLiteral("recording_show_camera_bubble");
inline const QString recordingCameraDeviceId = QStringLiteral("recording_camera_device_id");
inline const QString recordingHighlightClicks = QStringLiteral("recording_highlight_clicks");
inline const QString recordingShowKeystrokes = QStringLiteral("recording_show_keystrokes");
inline const QString recordingCountdownDuration = QStringLiteral("recording_countdown_duration");
inline const QString sopHidePersonalData = QStringLiteral("sop_hide_personal_data");
inline const QString sopPersonalDataMinDigits = QStringLiteral("sop_personal_data_min_digits");
inline const QString drawingsEnabled = QStringLiteral("drawings_enabled");
inline const QString drawingsStorageCapMb = QStringLiteral("drawings_storage_cap_mb");
inline const QString drawingsLastProjectId = QStringLiteral("drawings_last_project_id");

// Keys owned by other parts, listed here so their spelling lives in one place.
inline const QString retiredAnthropicApiKey = QStringLiteral("anthropic_api_key");
inline const QString termsAcceptedVersion = QStringLiteral("terms_accepted_version");
inline const QString termsSyncedVersion = QStringLiteral("terms_synced_version");
inline const QString screenshotInterval = QStringLiteral("screenshot_interval");
inline const QString activitySyncInterval = QStringLiteral("activity_sync_interval");
inline const QString screenshotQuality = QStringLiteral("screenshot_quality");
inline const QString hotkeyPrefix = QStringLiteral("hotkey_");
inline const QString migratedAddScreenshotDefaultV1 = QStringLiteral("migrated_add_screenshot_default_v1");
inline const QString tourSyncTombstones = QStringLiteral("tour_sync_tombstones");
inline const QString tourCategoriesCache = QStringLiteral("tour_categories_cache");
inline const QString tourTagsCache = QStringLiteral("tour_tags_cache");
inline const QString lastMainSection = QStringLiteral("last_main_section");
inline const QString quickToolbarOrigin = QStringLiteral("QuickToolbarOrigin");
inline const QString cameraBubbleOrigin = QStringLiteral("CameraBubbleOrigin");
inline const QString cameraBubbleSize = QStringLiteral("CameraBubbleSize");

} // namespace SettingsKeys
