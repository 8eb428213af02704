// Method 14: an LZMA stream behind the ZIP LZMA header (two version bytes,
// the size of the properties, the properties: lc/lp/pb and the dictionary
// size). General-purpose flag bit 1 says the stream ends with an end marker;
// without it the entry's uncompressed size ends it.
#include "LzmaDecoder.h"

#include <algorithm>

namespace {

constexpr uint16_t kFlagEndMarker = 0x0002;
constexpr uint32_t kPropertiesSize = 5;
constexpr uint32_t kMinDictionary = 4096; // smaller sizes work as this one

class EntrySink : public LzmaSink {
public:
    explicit EntrySink(DecoderState& state)
        : m_state(state)
    { }
    bool Put(const uint8_t* data, int32_t length) override { return m_state.FlushBytes(data, length); }

private:
    DecoderState& m_state;
};

uint32_t TakeLe32(DecoderState& state)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(state.TakeByte()) << (8 * i);
    return value;
}

// After the entry's size was reached: an end marker must follow when the
// flag says so, and may follow otherwise.
int32_t FinishAtSize(LzmaDecoder& decoder, bool markerFlagged)
{
    if (!markerFlagged && decoder.RangeFinished())
        return ZipOk;
    const int32_t result = decoder.DecodeMarker();
    if (result != ZipOk)
        return result;
    return decoder.RangeFinished() ? ZipOk : ZipBadData;
}

} // namespace

int32_t Unlzma(DecoderState& state)
{
    state.ResetInput();
    state.TakeByte(); // the version of the library that wrote the stream
    state.TakeByte();
    const uint32_t propertiesSize = state.TakeByte() | static_cast<uint32_t>(state.TakeByte()) << 8;
    const uint8_t properties = state.TakeByte();
    const uint32_t dictionary = TakeLe32(state);
    if (state.inputExhausted)
        return ZipReadError;
    if (propertiesSize != kPropertiesSize)
        return ZipBadData;
    if (dictionary > kDecoderMemoryLimit)
        return ZipMemoryLimit;
    const bool markerFlagged = (state.flags & kFlagEndMarker) != 0;
    const bool sizeKnown = state.outputSize != kSizeUnknown;
    if (!sizeKnown && !markerFlagged)
        return ZipBadData; // nothing would say where the stream ends

    uint32_t bufferSize = std::max(dictionary, kMinDictionary);
    if (sizeKnown)
        bufferSize = static_cast<uint32_t>(std::clamp<int64_t>(state.outputSize, 1, bufferSize));
    EntrySink sink(state);
    LzmaDecoder decoder(state, sink);
    const uint32_t literalBits = properties % 9u + properties / 9u % 5u; // lc + lp
    int32_t result = decoder.Allocate(bufferSize, literalBits);
    if (result != ZipOk)
        return result;
    if (!decoder.SetProperties(properties))
        return ZipBadData;
    decoder.ResetDictionary();
    decoder.ResetState();
    if ((result = decoder.StartRange()) != ZipOk)
        return result;
    bool marker = false;
    result = decoder.Decode(sizeKnown ? static_cast<uint64_t>(state.outputSize) : UINT64_MAX, true, marker);
    if (result == ZipOk && marker && !decoder.RangeFinished())
        result = ZipBadData;
    if (result == ZipOk && !marker)
        result = FinishAtSize(decoder, markerFlagged);
    if (result != ZipOk)
        return result;
    if ((result = decoder.Flush()) != ZipOk)
        return result;
    return sizeKnown && state.outputWritten != state.outputSize ? ZipBadData : ZipOk;
}
