#pragma once
// What the updater tells the user beyond the message table, in the language
// in use (OzLang's LanguageIndex). Texts that end an
// action are errors for the default error box, which adds the full stop.
#include <cstdint>
#include <string>

// "The downloaded package could not be verified and was not installed."
std::string PackageNotVerifiedText();
// "The package <name> could not be downloaded: <reason>"
std::string DownloadFailedText(const std::string& name, const std::string& reason);
// Reasons for DownloadFailedText.
std::string ServerAnswerText(uint32_t status);
std::string UnacceptableSizeText(int32_t announced);
// "the server sent no <header> header"
std::string MissingHeaderText(const std::string& header);
std::string IncompleteText();
// "the server sent another part of the package than the one asked for (<Content-Range>)"
std::string UnexpectedRangeText(const std::string& contentRange);
// "<path> leads elsewhere through a link (<final path>); nothing was written there"
std::string LeadsElsewhereText(const std::string& path, const std::string& finalPath);
// "The package <name> could not be unpacked; it was not installed and will be offered again"
std::string PackageNotUnpackedText(const std::string& name);
// "The engine package <name> could not be put in place (<reason>); the
// previous engine is kept and the package will be offered again"
std::string EngineNotSwappedText(const std::string& name, const std::string& reason);
// "The program update could not be installed: the folder <folder> could not
// be made (<reason>). Start Ozvik as an administrator to install it"
std::string UpdateFolderNotMadeText(const std::string& folder, const std::string& reason);
// "An engine update could not be finished or undone (<reason>); it will be
// tried again at the next start"
std::string EngineUpdateStuckText(const std::string& reason);
// "No update was started: another Ozvik is updating this installation, or its
// update lock is taken (the update log says which)."
std::string UpdateLockedText();
