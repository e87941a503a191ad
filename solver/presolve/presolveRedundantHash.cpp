/*
 * presolveRedundantHash.cpp -- the random stream and the min-hash functions
 * behind the signatures of the redundancy detection.
 *
 * The signatures must come out the same in every run and on every
 * instance: their seeds are the numbers rand() gives right after srand(0).
 * Reseeding the process-wide generator from inside a library would change
 * the random numbers of the program that uses it (and race with its other
 * threads), so the same numbers are drawn here from a private copy of that
 * generator.
 */
#include <stdint.h>

#include "presolve/presolveRedundantPasses.h"

namespace {

constexpr int32_t kDegree = 31;     /* length of the state */
constexpr int32_t kSeparation = 3;  /* distance between the two taps */
constexpr int32_t kModulus = 2147483647;

} /* namespace */

void seedRandStream(ZLV_rand_stream *stream, uint32_t seed)
{
    /* A zero seed would leave the state all zero. */
    int32_t word = seed == 0 ? 1 : static_cast<int32_t>(seed);
    stream->state[0] = word;
    for (int32_t i = 1; i < kDegree; ++i) {
        /* 16807 word mod (2^31 - 1) by Schrage's method, in 32 bits. */
        const int64_t hi = word / 127773, lo = word % 127773;
        word = static_cast<int32_t>(16807 * lo - 2836 * hi);
        if (word < 0) word += kModulus;
        stream->state[i] = word;
    }
    stream->front = kSeparation;
    stream->rear = 0;
    /* The first ten rounds are discarded: they still show the seed. */
    for (int32_t k = 0; k < 10 * kDegree; ++k) (void)nextRandStream(stream);
}

int32_t nextRandStream(ZLV_rand_stream *stream)
{
    const uint32_t value = static_cast<uint32_t>(stream->state[stream->front]) +
                           static_cast<uint32_t>(stream->state[stream->rear]);
    stream->state[stream->front] = static_cast<int32_t>(value);
    stream->front = stream->front + 1 == kDegree ? 0 : stream->front + 1;
    stream->rear = stream->rear + 1 == kDegree ? 0 : stream->rear + 1;
    return static_cast<int32_t>(value >> 1);
}

void redundancySeeds(int32_t sigLength, int32_t *seeds)
{
    ZLV_rand_stream stream;
    seedRandStream(&stream, 0);
    for (int32_t k = 0; k < sigLength; ++k) {
        /* K rand() + 32 with 32-bit wrap-around. */
        const uint32_t draw = static_cast<uint32_t>(nextRandStream(&stream));
        seeds[k] = static_cast<int32_t>(static_cast<uint32_t>(sigLength) * draw + 32u);
    }
}

int32_t minHashValue(int32_t seed, int32_t var)
{
    const uint64_t s = static_cast<uint64_t>(static_cast<int64_t>(seed));
    const uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(var));
    const uint64_t h = (s - 0x2c8165e31deb7bfdull) * v + s * 0xe5fcc163aef32782ull + 0x2242847847607e86ull;
    return static_cast<int32_t>(static_cast<uint32_t>(h >> 32));
}
