#pragma once
// The authenticity check of a downloaded package. The publisher signs a small
// statement per package (docs/package-signing.md), published at the package's
// URL + ".sig":
//
//   Ozvik package statement 1
//   kind: engine
//   name: z6v26121.zip
//   size: 48213
//   sha256: 3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b
//   sequence: 17
//   signature: <128 hex digits: r and s of ECDSA P-256 over SHA-256 of every line above>
//
// A package is installed only when the signature verifies with the publisher's
// key, the statement names the kind and the file name that were asked for,
// the file on disk has the stated size and SHA-256, and the sequence number
// is higher than the last one accepted for that kind (so an older, validly
// signed package cannot be offered again).
#include "PackageKinds.h"
#include "PackageSequence.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

inline constexpr char kStatementSuffix[] = ".sig";
// A statement is a few hundred bytes; anything longer is refused unread.
inline constexpr size_t kMaxStatementSize = 4096;

// The ECDSA P-256 public key as the point's X and Y, 32 bytes each, big-endian.
using PublicKeyPoint = std::array<uint8_t, 64>;
// The key compiled in from the build setting OZVIK_UPDATE_PUBLIC_KEY.
const PublicKeyPoint& PublisherKey();

struct PackageCheck {
    bool ok = false;
    std::string why; // when not ok: what failed, in English, for tests and diagnosis
    uint64_t sequence = 0; // when ok: the statement's sequence number
};

// statement: the bytes of the .sig file; packageFile: the downloaded file,
// open for reading (it is read from its start);
// expectedKind and expectedName: what was asked for; lastSequence: the last
// sequence number accepted for the kind (0 when none). The file is read in
// blocks, never whole. Throws nothing: every failure is a PackageCheck with a
// reason, also when the system's cryptography is missing.
PackageCheck VerifyPackage(const std::string& statement, HANDLE packageFile, const PackageKind& expectedKind,
    const std::string& expectedName, uint64_t lastSequence, const PublicKeyPoint& key = PublisherKey());
