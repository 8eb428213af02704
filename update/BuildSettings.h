#pragma once
// The build settings of the main program (README, "Build settings"). Every
// executable that links the updater's units gets its own values, made
// by CMake's ozvik_build_settings from update/BuildSettings.cpp.in: Ozvik.exe
// the cache variables, a test the hosts of its local server and the demo key.
#include <cstdint>

// host or host:port, reached over http.
extern const char kPublisherHost[];
extern const char kEnginePageHost[];
extern const char kEngineMirrorHost[];
// Empty when there is none.
extern const char kEngineSecondMirrorHost[];

// The publisher's ECDSA P-256 public key: the point's X and Y, 32 bytes
// each, big-endian.
extern const uint8_t kUpdatePublicKey[64];
