#pragma once
// What the updater tells the user beyond the questions of the message table,
// in the language in use (OzLang's LanguageIndex). Texts that end an update
// are errors for the default error box, which adds the full stop.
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
// "The package <name> could not be unpacked; it was not installed and will be offered again"
std::string PackageNotUnpackedText(const std::string& name);
