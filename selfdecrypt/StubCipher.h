// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* The self-decryptor's keystream, written in plain C without any library so the stub can
 * carry it. It must match the main program's engine byte for byte; a host build of this
 * file is tested against the engine. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    StubPayloadOffset = 12288,
    /* The keystream depends only on the generator's 24-bit state, so it repeats with the
     * generator's period. */
    StubKeystreamPeriod = 1 << 24,
    StubKeyBytesPerCharacter = 10,
    /* The longest password an archive is built with; the builder cuts longer ones. */
    StubPasswordLimit = 254
};

/* The marker of the archive format, in a section of the stub's image named
 * StubMarkerSection: the format's name, padded with zeros, then its version, little-endian.
 * A reader accepts an archive by this marker, found through the image's section table. */
#define StubMarkerSection ".obscur"
#define StubMarkerName "Obscurion self-decrypting archive"
enum { StubMarkerNameSize = 36, StubFormatVersion = 1 };
typedef struct
{
    char name[StubMarkerNameSize];
    uint32_t version;
} StubArchiveMarker;

/* The 8-bit code of one UTF-16 code unit: Windows-1252, its five unassigned codes standing
 * for the C1 controls of the same value; -1 for anything else. */
int stubCharacterCode(uint16_t c);

/* What stubPasswordCodes returns for a text with a character beyond the table. */
#define StubPasswordRefused ((size_t)-1)

/* Turns UTF-16 text into codes, one per character; returns the count, or
 * StubPasswordRefused when a character has no code (such a password is refused rather than
 * changed, since a changed one would open the archive to no one). */
size_t stubPasswordCodes(const uint16_t *text, size_t length, uint8_t *codes);

/* Stretches n password codes into 10 * n key bytes. */
void stubStrengthen(const uint8_t *codes, size_t n, uint8_t *key);

/* The generator state after the reset and the mix of the payload length and key check
 * byte, before the first draw. */
uint32_t stubSeedState(const uint8_t *key, size_t keyLength, int64_t payloadLength);

/* The first `size` keystream bytes that follow seedState. */
void stubFillKeystream(uint32_t seedState, const uint8_t *key, size_t keyLength, uint8_t *table,
                       size_t size);

/* dst ^= src over n bytes. */
void stubXor(uint8_t *dst, const uint8_t *src, size_t n);

#ifdef __cplusplus
}
#endif
