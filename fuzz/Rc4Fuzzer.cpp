// RC4 over random chunks: the key and the split points come from the input, the stream is fed in
// pieces through the buffer, in-place and single-byte paths, and every output byte must equal the
// published algorithm's, written out here again byte by byte.
#include "FuzzCheck.h"
#include "RC4Stream.h"
#include "ReferenceRc4.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

using tarvex::fuzz::ReferenceRc4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<uint8_t> key = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(1, 256));
    if (key.empty()) {
        return 0;
    }
    RC4Stream stream;
    tarvex::cipher::Rc4Schedule(stream, key.data(), key.size());
    ReferenceRc4 reference(key.data(), key.size());

    while (input.remaining_bytes() > 0) {
        int via = input.ConsumeIntegralInRange(0, 2);
        // Lengths up to a few hundred bytes: the rounds of eight and the tail meet in every way,
        // and an input stays quick enough for many runs.
        uint32_t length = input.ConsumeIntegralInRange<uint32_t>(0, 600);
        uint8_t fill = input.ConsumeIntegral<uint8_t>();
        std::vector<uint8_t> source(length);
        for (uint32_t n = 0; n < length; ++n) {
            source[n] = static_cast<uint8_t>(fill + n * 31);
        }
        std::vector<uint8_t> output(length, 0xA5);
        switch (via) {
        case 0:
            tarvex::cipher::Rc4Process(stream, output.data(), source.data(), length);
            break;
        case 1:
            output = source;
            tarvex::cipher::Rc4Process(stream, output.data(), output.data(), length);
            break;
        default:
            output.resize(length ? 1 : 0);
            if (length) {
                output[0] = tarvex::cipher::Rc4ProcessByte(stream, source[0]);
                source.resize(1);
            }
            break;
        }
        for (size_t n = 0; n < output.size(); ++n) {
            FUZZ_CHECK(output[n] == static_cast<uint8_t>(source[n] ^ reference.Next()));
        }
    }
    FUZZ_CHECK(stream.i <= 255 && stream.j <= 255);
    tarvex::cipher::Rc4Wipe(stream);
    return 0;
}
