// Method 1, shrinking (PKWARE APPNOTE 5.1): LZW with codes of 9 to 13 bits,
// least significant bit first. Codes 0-255 are bytes; 256 is a control code
// whose next code says what to do: 1 = the code size grows by one bit,
// 2 = partial clear (the leaves of the code tree are freed and reused lowest
// first). Codes from 257 up are strings: a prefix code plus one suffix byte.
// Free codes are kept in a list through their prefixes: the prefix of a free
// code c is -(the next free code).
#include "DecoderState.h"

#include <memory>

namespace {

constexpr int32_t kControlCode = 256;
constexpr int32_t kFirstFreeCode = 257;
constexpr int32_t kLastCode = 8192;
constexpr int kFirstCodeSize = 9;
constexpr int kLastCodeSize = 13;
// Output leaves in blocks of this size.
constexpr int32_t kOutputBlock = 767;
constexpr int32_t kStackSize = kLastCode + 1;

class Unshrinker {
public:
    explicit Unshrinker(DecoderState& state)
        : m_state(state)
    {
        for (int32_t code = kFirstFreeCode; code <= kLastCode; ++code)
            m_prefix[code] = -(code + 1);
    }

    int32_t Run()
    {
        // Remaining input in bits; the first code is read before the loop.
        int64_t remainingBits = static_cast<int64_t>(static_cast<uint32_t>(m_state.inputSize)) * 8 - kFirstCodeSize;
        if (remainingBits < 0)
            return Finish();
        int32_t previous = ReadCode();
        uint8_t first = static_cast<uint8_t>(previous);
        if (!Put(first))
            return ZipWriteError;

        // The input may end before the bits the entry claims: a lying size
        // would otherwise keep the loop decoding stale bytes for billions of bits.
        while (!m_state.aborted && !m_state.inputExhausted && remainingBits >= m_codeSize) {
            const int32_t code = ReadCode();
            remainingBits -= m_codeSize;
            if (code == kControlCode) {
                const int32_t command = ReadCode();
                remainingBits -= m_codeSize;
                if (command == 1 && m_codeSize < kLastCodeSize)
                    ++m_codeSize;
                else if (command == 2)
                    PartialClear();
                else
                    return ZipBadData;
                continue;
            }
            if (code < kControlCode) {
                first = static_cast<uint8_t>(code);
                if (!Put(first))
                    return ZipWriteError;
            } else {
                const int32_t result = PutString(code, previous, first);
                if (result != ZipOk)
                    return result;
            }
            if (m_nextFree <= kLastCode) {
                const int32_t added = m_nextFree;
                m_nextFree = -m_prefix[added];
                m_prefix[added] = previous;
                m_suffix[added] = first;
            }
            previous = code;
        }
        return Finish();
    }

private:
    int32_t ReadCode()
    {
        m_state.NeedBits(m_codeSize);
        const auto code = static_cast<int32_t>(m_state.bitBuffer & ((1u << m_codeSize) - 1));
        m_state.DropBits(m_codeSize);
        return code;
    }

    // Puts out the string of code; first becomes its first byte. A free code
    // is the one being defined by this very step: the previous string plus
    // its own first byte.
    int32_t PutString(int32_t code, int32_t previous, uint8_t& first)
    {
        int32_t depth = 0;
        if (m_prefix[code] < 0) {
            m_stack[depth++] = first;
            code = previous;
        }
        while (code > kControlCode) {
            // Only a corrupt table (codes reused into a cycle) walks further than there are codes.
            if (depth == kStackSize)
                return ZipBadData;
            m_stack[depth++] = m_suffix[code];
            code = m_prefix[code];
        }
        first = static_cast<uint8_t>(code);
        if (!Put(first))
            return ZipWriteError;
        while (depth > 0)
            if (!Put(m_stack[--depth]))
                return ZipWriteError;
        return ZipOk;
    }

    // Frees the codes below the next free one that no code of that range uses
    // as its prefix, and links them, with the codes already free there, in
    // ascending order in front of the old free list.
    void PartialClear()
    {
        const int32_t end = m_nextFree;
        for (int32_t code = kFirstFreeCode; code < end; ++code)
            m_leaf[code] = true;
        for (int32_t code = kFirstFreeCode; code < end; ++code)
            if (m_prefix[code] >= kFirstFreeCode)
                m_leaf[m_prefix[code]] = false;
        int32_t last = 0;
        for (int32_t code = kFirstFreeCode; code < end; ++code) {
            if (!m_leaf[code] && m_prefix[code] >= 0)
                continue;
            if (last)
                m_prefix[last] = -code;
            else
                m_nextFree = code;
            last = code;
        }
        if (last)
            m_prefix[last] = -end;
    }

    bool Put(uint8_t byte)
    {
        m_state.window[m_buffered++] = byte;
        if (m_buffered < kOutputBlock)
            return true;
        m_buffered = 0;
        return m_state.FlushWindow(kOutputBlock);
    }

    int32_t Finish()
    {
        if (m_state.aborted)
            return ZipAborted;
        return m_buffered == 0 || m_state.FlushWindow(m_buffered) ? ZipOk : ZipWriteError;
    }

    DecoderState& m_state;
    int m_codeSize = kFirstCodeSize;
    int32_t m_nextFree = kFirstFreeCode;
    int32_t m_buffered = 0; // output bytes waiting at the start of the window
    int32_t m_prefix[kLastCode + 1] = {};
    uint8_t m_suffix[kLastCode + 1] = {};
    bool m_leaf[kLastCode + 1] = {};
    uint8_t m_stack[kStackSize] = {};
};

} // namespace

int32_t Unshrink(DecoderState& state)
{
    if (state.flags & kFlagDescriptor)
        return ZipUnsupported;
    state.ResetInput();
    // The work area (about 50 KiB) lives on the heap, zero-filled, for this entry only.
    const auto unshrinker = std::make_unique<Unshrinker>(state);
    return unshrinker->Run();
}
