#pragma once
// What the scan launcher tells the user beyond the message table, in the
// language in use (OzLang's LanguageIndex). Texts that end an action are
// errors for the default error box, which adds the full stop.
#include <string>

// "Please wait until the download or unpacking in progress has finished."
std::string BusyText();
// "The archive <path> was not unpacked or scanned: the folder <folder> <reason>."
std::string ArchiveFolderRefusedText(const std::string& archive, const std::string& folder, const std::string& reason);
// Reasons for ArchiveFolderRefusedText.
std::string FolderExistsText();
std::string FolderIsLinkText();
std::string FolderReplacedText();
// "could not be made (<reason>)"
std::string FolderNotMadeText(const std::string& reason);
// "The engine <path> could not be started: <reason>"
std::string EngineNotStartedText(const std::string& engine, const std::string& reason);
