// The vector engine, written once over a vector type `S` of `S::width` lanes
// (see engine_sse2.cpp and engine_avx2.cpp, which include this file inside a
// namespace of their own: each gets its own copy compiled for its
// instruction set, and no inline function is shared between them; that is
// why the scalar flush helpers below repeat flush.h).
//
// A call runs in chunks of `chunkLength` samples, and every delay line is
// longer than a chunk rounded up to whole vectors, so within a chunk no line
// reads a sample written in the same chunk. So each line is read, computed
// and written along time with vector loads and stores, stage by stage over
// the chunk. The one true recurrence, each comb's filter store, runs across
// the combs after an in-register transpose, in a small loop that also
// carries the chunk's activity sum: the two serial chains hide each other's
// latency. The arithmetic is the reference engine's, operation for
// operation and in the same order, so the bits are the same.
//
// Every load and store stays inside its own line: a stretch of line that a
// chunk's whole vectors would run past the line's end is worked on in a
// scratch copy instead. Nothing here depends on how the lines are laid out
// in the engine's storage.
//
// Requires: reverberator.h, engines.h and the intrinsics for `S`.

using V = S::V;
constexpr int W = S::width;
constexpr int chunkLength = 64;
constexpr int combTotal = 2 * Reverberator::combCount;
constexpr int groups = combTotal / W;
static_assert(Reverberator::combCount % W == 0, "a vector of combs holds combs of one side only");

constexpr int shortestLine()
{
    int shortest = Reverberator::combLengths[0];
    for (int length : Reverberator::combLengths)
        shortest = length < shortest ? length : shortest;
    for (int length : Reverberator::allpassLengths)
        shortest = length < shortest ? length : shortest;
    return shortest;
}
// A chunk rounded up to whole vectors fits in every line: its stretch of a
// line wraps at most once, and it never reaches a sample written earlier in
// the same chunk.
static_assert(chunkLength % W == 0 && chunkLength + W <= shortestLine(),
              "a chunk must be shorter than every delay line");

static inline float flushScalar(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7F800000u) == 0 ? 0.0f : value;
}

static inline float finiteOrZeroScalar(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u ? 0.0f : value;
}

static inline int smallest(int a, int b)
{
    return a < b ? a : b;
}

// Every comb with its place c in the vectors: the left ones, then the right.
// Two plain loops, so that no step asks which side a comb is on, unrolled:
// on a short call the per-comb bookkeeping is much of the work.
template <typename Engine, typename Step>
static inline void forEachComb(Engine& engine, Step step)
{
#pragma GCC unroll 8
    for (int c = 0; c < Reverberator::combCount; ++c)
        step(engine.combL[c], c);
#pragma GCC unroll 8
    for (int c = 0; c < Reverberator::combCount; ++c)
        step(engine.combR[c], Reverberator::combCount + c);
}

// The vector recurrence shares one set of coefficients across its lanes.
// A comb's first four fields, feedback, filterStore, damp1 and damp2, are
// compared as one SSE2 vector of bits (every engine's instruction set has
// SSE2) with the first comb's, every comb at once: a branch per comb and
// field, or a scalar chain of them, costs more on every call.
static_assert(offsetof(CombFilter, feedback) == 0 && offsetof(CombFilter, filterStore) == 4 &&
                  offsetof(CombFilter, damp1) == 8 && offsetof(CombFilter, damp2) == 12,
              "a comb's coefficients lead its fields");

static inline __m128i leadingFields(const CombFilter& comb)
{
    __m128i fields;
    std::memcpy(&fields, &comb, sizeof fields);
    return fields;
}

static inline bool combsShareCoefficients(const Reverberator& engine)
{
    const __m128i first = leadingFields(engine.combL[0]);
    __m128i differences = _mm_setzero_si128();
    forEachComb(engine, [&](const CombFilter& comb, int) {
        differences = _mm_or_si128(differences, _mm_xor_si128(leadingFields(comb), first));
    });
    // Lane 1, the filter store, may differ.
    const __m128i coefficients = _mm_set_epi32(-1, -1, 0, -1);
    const __m128i same = _mm_cmpeq_epi32(_mm_and_si128(differences, coefficients), _mm_setzero_si128());
    return _mm_movemask_epi8(same) == 0xFFFF;
}

// The line positions of a chunk's samples 0 … n − 1: index + i, wrapping
// once at most, at sample wrapAt, since a chunk is shorter than any line.
// Vectors stay on the chunk's grid of W samples, so that each stage reads
// what the stage before stored, at the same address and width (a load that
// spans two earlier stores cannot be forwarded from them, and stalls); only
// the one step that straddles the wrap goes through a small buffer.
struct LineWindow {
    float* buffer;
    int index;
    int wrapAt;

    LineWindow(float* buffer, int length, int index) : buffer(buffer), index(index), wrapAt(length - index) {}
    float* at(int i) const { return i < wrapAt ? buffer + index + i : buffer + (i - wrapAt); }
    bool straddles(int i) const { return i < wrapAt && wrapAt < i + W; }
    void gather(int i, float* lanes) const
    {
        for (int k = 0; k < W; ++k)
            lanes[k] = *at(i + k);
    }
    void scatter(int i, const float* lanes) const
    {
        for (int k = 0; k < W; ++k)
            *at(i + k) = lanes[k];
    }
};

// One allpass over `n` samples; `signal` is its input and receives its
// output. The steps before the wrap and those after it each run as a plain
// loop over their own base pointer.
static inline void allpassSteps(float* signal, float* line, const V fb, int from, int to)
{
    for (int i = from; i < to; i += W) {
        const V input = S::load(signal + i);
        const V delayed = S::flush(S::load(line + i));
        S::store(signal + i, S::sub(delayed, input));
        S::store(line + i, S::add(input, S::mul(delayed, fb)));
    }
}

static inline void runAllpass(AllpassFilter& allpass, float* signal, int n)
{
    const LineWindow window(allpass.buffer, allpass.length, allpass.index);
    const float feedback = allpass.feedback;
    const V fb = S::set1(feedback);
    const int steps = n / W * W;
    const int beforeWrap = smallest(steps, window.wrapAt / W * W);
    allpassSteps(signal, allpass.buffer + allpass.index, fb, 0, beforeWrap);
    int i = beforeWrap;
    if (i < steps && window.straddles(i)) {
        alignas(64) float lanes[W];
        window.gather(i, lanes);
        allpassSteps(signal + i, lanes, fb, 0, W);
        window.scatter(i, lanes);
        i += W;
    }
    // Past the wrap the line continues from its start: sample i is at i - wrapAt.
    if (i < steps)
        allpassSteps(signal + i, allpass.buffer + (i - window.wrapAt), fb, 0, steps - i);
    for (i = steps; i < n; ++i) {
        float* line = window.at(i);
        const float input = signal[i];
        const float delayed = flushScalar(*line);
        signal[i] = delayed - input;
        *line = input + delayed * feedback;
    }
    allpass.index += n;
    if (allpass.index >= allpass.length)
        allpass.index -= allpass.length;
}

struct Scratch {
    // Comb outputs, overwritten by the new filter stores: one row of sixteen
    // combs per sample.
    alignas(32) float timeMajor[chunkLength + W][combTotal];
    // A comb's stretch of line when it wraps inside the chunk, from
    // wrapped[c] + chunkLength on (see combStretch).
    alignas(32) float wrapped[combTotal][3 * chunkLength];
    alignas(32) float left[chunkLength + W];
    alignas(32) float right[chunkLength + W];
    // What the activity sum adds up: x, outL and outR of the chunk.
    alignas(32) float x[chunkLength + W];
    alignas(32) float outL[chunkLength];
    alignas(32) float outR[chunkLength];
};

// Whether any of the rows from … to − 1 of new stores holds a value the
// flush would change.
static bool rowsNeedFlush(const Scratch& s, int from, int to)
{
    typename S::Mask found = S::noMask();
    for (int t = from; t < to; ++t)
        for (int g = 0; g < groups; ++g)
            found = S::orMask(found, S::needsFlush(S::load(&s.timeMajor[t][g * W])));
    return S::anyMask(found);
}

// Where comb c's stretch of the chunk is read and written: straight in its
// line when the chunk's whole vectors (`padded` samples) stay inside it, else
// in a scratch row copied to and fro.
//
// Where the wrap falls changes from chunk to chunk, and copies that follow
// it mispredict more than they move. So a full chunk's copies always move
// the line's last chunkLength samples and its first chunkLength, as whole
// vectors; the samples the chunk does not change go back as they came. A
// shorter chunk (a short call, or a call's last) copies just its own
// samples: there the fixed copies cost more than they save.
static inline void copyWindow(float* to, const float* from)
{
    for (int i = 0; i < chunkLength; i += W)
        S::store(to + i, S::load(from + i));
}

static inline float* combStretch(Scratch& s, const CombFilter& comb, int c, int n, int padded)
{
    if (comb.index + padded <= comb.length)
        return comb.buffer + comb.index;
    float* row = s.wrapped[c] + chunkLength;
    const int first = comb.length - comb.index;
    if (n == chunkLength) {
        copyWindow(row + first - chunkLength, comb.buffer + comb.length - chunkLength);
        copyWindow(row + first, comb.buffer);
        return row;
    }
    const int before = smallest(first, n);
    std::memcpy(row, comb.buffer + comb.index, sizeof(float) * before);
    std::memcpy(row + before, comb.buffer, sizeof(float) * (n - before));
    for (int p = n; p < padded; ++p)
        row[p] = 0.0f;
    return row;
}

// The scratch row's samples back into comb c's line.
static inline void combStretchBack(const Scratch& s, const CombFilter& comb, int c, int n)
{
    const float* row = s.wrapped[c] + chunkLength;
    const int first = comb.length - comb.index;
    if (n == chunkLength) {
        copyWindow(comb.buffer + comb.length - chunkLength, row + first - chunkLength);
        copyWindow(comb.buffer, row + first);
        return;
    }
    const int before = smallest(first, n);
    std::memcpy(comb.buffer + comb.index, row, sizeof(float) * before);
    std::memcpy(comb.buffer, row + before, sizeof(float) * (n - before));
}

// What a call reads of the engine's parameters, as vectors and (for the
// steps past a chunk's last whole vector) as scalars.
struct Gains {
    float gain, feedback, wet1, wet2, dry;
    V gainV, damp1V, damp2V, feedbackV, wet1V, wet2V, dryV;

    explicit Gains(const Reverberator& engine)
        : gain(engine.gain), feedback(engine.combL[0].feedback), wet1(engine.wet1), wet2(engine.wet2),
          dry(engine.dry), gainV(S::set1(gain)), damp1V(S::set1(engine.combL[0].damp1)),
          damp2V(S::set1(engine.combL[0].damp2)), feedbackV(S::set1(feedback)), wet1V(S::set1(wet1)),
          wet2V(S::set1(wet2)), dryV(S::set1(dry))
    {
    }
};

// One chunk of a call: its samples in the caller's buffers, how many, and
// how many rounded up to whole vectors.
struct Chunk {
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    int n;
    int padded;
};

// Stage 1. The scaled input x, zero past the chunk's end; a non-finite one
// would ring in the combs for good.
static inline void scaleInput(Scratch& s, const Chunk& chunk, const Gains& k)
{
    int t = 0;
    for (; t + W <= chunk.n; t += W)
        S::store(s.x + t, S::finiteOrZero(S::mul(S::add(S::load(chunk.inL + t), S::load(chunk.inR + t)), k.gainV)));
    for (; t < chunk.n; ++t)
        s.x[t] = finiteOrZeroScalar((chunk.inL[t] + chunk.inR[t]) * k.gain);
    for (; t < chunk.padded; ++t)
        s.x[t] = 0.0f;
}

// Stage 2. The comb outputs, read along time from each comb's stretch and
// flushed: summed in comb order per side (the allpasses' input), and
// transposed into rows of combs for the recurrence.
// The groups are unrolled, so that each copy knows whether it starts a
// side: the browsers' compilers keep a loop-invariant branch in the loop.
static inline void readCombOutputs(Scratch& s, float* const* stretch, const Chunk& chunk)
{
#pragma GCC unroll 8
    for (int g = 0; g < groups; ++g) {
        const int firstComb = g * W;
        float* sums = firstComb < Reverberator::combCount ? s.left : s.right;
        const bool startsSide = firstComb % Reverberator::combCount == 0;
        for (int t = 0; t < chunk.padded; t += W) {
            V lane[W];
            for (int i = 0; i < W; ++i)
                lane[i] = S::flush(S::load(stretch[firstComb + i] + t));
            V partial = startsSide ? lane[0] : S::add(S::load(sums + t), lane[0]);
            for (int i = 1; i < W; ++i)
                partial = S::add(partial, lane[i]);
            S::store(sums + t, partial);
            S::transpose(lane);
            for (int i = 0; i < W; ++i)
                S::store(&s.timeMajor[t + i][firstComb], lane[i]);
        }
    }
}

// Stage 3. Both sides through their allpasses, a left one and a right one in
// turn, so that each side's chain through memory hides the other's latency;
// then the outputs: the left stored before the right input is read, as in
// the reference, so that buffers shared the allowed ways behave the same.
// The outputs are kept for the activity sum. No line is shorter than a
// chunk, so all this depends only on what the lines held before it.
static inline void allpassesAndOutputs(Reverberator& engine, Scratch& s, const Chunk& chunk, const Gains& k)
{
    for (int a = 0; a < Reverberator::allpassCount; ++a) {
        runAllpass(engine.allpassL[a], s.left, chunk.n);
        runAllpass(engine.allpassR[a], s.right, chunk.n);
    }
    int t = 0;
    for (; t + W <= chunk.n; t += W) {
        const V yL = S::load(s.left + t), yR = S::load(s.right + t);
        const V l = S::add(S::add(S::mul(yL, k.wet1V), S::mul(yR, k.wet2V)), S::mul(S::load(chunk.inL + t), k.dryV));
        S::store(chunk.outL + t, l);
        S::store(s.outL + t, l);
        const V r = S::add(S::add(S::mul(yR, k.wet1V), S::mul(yL, k.wet2V)), S::mul(S::load(chunk.inR + t), k.dryV));
        S::store(chunk.outR + t, r);
        S::store(s.outR + t, r);
    }
    for (; t < chunk.n; ++t) {
        const float yL = s.left[t], yR = s.right[t];
        const float l = ((yL * k.wet1) + (yR * k.wet2)) + (chunk.inL[t] * k.dry);
        chunk.outL[t] = l;
        s.outL[t] = l;
        const float r = ((yR * k.wet1) + (yL * k.wet2)) + (chunk.inR[t] * k.dry);
        chunk.outR[t] = r;
        s.outR[t] = r;
    }
}

// Stage 5 (run by stage 4), for group g and the rows from t on: the new
// stores back along time, and x + store × feedback into each comb's stretch
// (only up to the chunk's n).
static inline void writeCombBlock(const Scratch& s, float* const* stretch, int g, int t, int n, const Gains& k)
{
    V lane[W];
    for (int i = 0; i < W; ++i)
        lane[i] = S::load(&s.timeMajor[t + i][g * W]);
    S::transpose(lane);
    const V xs = S::load(s.x + t);
    for (int i = 0; i < W; ++i) {
        const V written = S::add(xs, S::mul(lane[i], k.feedbackV));
        float* to = stretch[g * W + i] + t;
        if (t + W <= n) {
            S::store(to, written);
        } else {
            alignas(32) float lanes[W];
            S::store(lanes, written);
            for (int j = 0; j < n - t; ++j)
                to[j] = lanes[j];
        }
    }
}

// Stage 4. The one true recurrence, each comb's filter store, across the
// combs sample by sample, and the chunk's activity sum beside it: the two
// serial chains hide each other's latency. The new stores replace the comb
// outputs in the rows. The flush stays off the recurrence's critical path:
// a store the flush would change (a subnormal or minus zero, only ever met
// in the last breath of a tail) makes the steps run again exactly, from the
// lines, which still hold those rows' comb outputs. The steps only note,
// cheaply, whether a store had a zero exponent (+0 too, as in silence); the
// rows are then searched for one that really needs the flush. The groups'
// watches of a sample meet first, so that watching adds one step a sample
// to a chain of its own, whatever the groups; except on 32-bit x86 with
// two groups (eight-lane vectors): there the stores, the coefficients, the
// watch and the sum fill the eight vector registers, the meeting would
// need one more, and GCC then keeps the activity sum in memory, whose
// chain then waits on a store and a load at every sample; so each group's
// store joins the one watch in turn. With four groups the registers are
// short either way, and mingw's GCC does better with the meeting.
//
// With two groups of combs (eight-lane vectors), the steps run in blocks of
// W, and the registers they leave free also hold stage 5 for the block
// before: that work then fills the time the serial chains leave. With four
// groups it would push the stores out of registers, so the steps run over
// the whole chunk and stage 5 after them.
constexpr bool writeBehind = groups <= 2;
#if defined(__i386__) || defined(_M_IX86)
constexpr bool watchesMeetFirst = groups != 2;
#else
constexpr bool watchesMeetFirst = true;
#endif

// On WebAssembly, the loops of stages 4 and 5 are functions of their own,
// so that what they carry lives no longer than the loop: a browser's
// compiler may keep a value that lives across a call on the stack, even
// through a loop that makes none, and a chain carried through memory waits
// on it at every step. Elsewhere they are inlined.
#if defined(__wasm__)
#define VESK_LOOP_OF_ITS_OWN [[gnu::noinline]]
#else
#define VESK_LOOP_OF_ITS_OWN inline
#endif

// The steps' loop for samples from … to − 1, with whether a store had a
// zero exponent.
VESK_LOOP_OF_ITS_OWN static bool recurrenceLoop(Scratch& s, V* stores, float* sums, int from, int to, const V damp1,
                                             const V damp2)
{
    V store[groups];
    for (int g = 0; g < groups; ++g)
        store[g] = stores[g];
    float sum = *sums;
    typename S::ExponentWatch zeroExponentSeen = S::watchNothing();
    for (int t = from; t < to; ++t) {
        for (int g = 0; g < groups; ++g) {
            store[g] = S::add(S::mul(store[g], damp1), S::mul(S::load(&s.timeMajor[t][g * W]), damp2));
            S::store(&s.timeMajor[t][g * W], store[g]);
        }
        if (watchesMeetFirst) {
            typename S::ExponentWatch sample = S::watchOf(store[0]);
            for (int g = 1; g < groups; ++g)
                sample = S::watchBoth(sample, S::watchOf(store[g]));
            zeroExponentSeen = S::watchBoth(zeroExponentSeen, sample);
        } else {
            for (int g = 0; g < groups; ++g)
                zeroExponentSeen = S::watchBoth(zeroExponentSeen, S::watchOf(store[g]));
        }
        sum = sum + s.x[t];
        sum = sum + s.outL[t];
        sum = sum + s.outR[t];
    }
    for (int g = 0; g < groups; ++g)
        stores[g] = store[g];
    *sums = sum;
    return S::sawZeroExponent(zeroExponentSeen);
}

// The steps for samples from … to − 1.
static inline void recurrenceSteps(Reverberator& engine, Scratch& s, V* store, float& sum, int from, int to,
                                   const Gains& k)
{
    alignas(32) float initial[combTotal];
    for (int g = 0; g < groups; ++g)
        S::store(initial + g * W, store[g]);
    if (!recurrenceLoop(s, store, &sum, from, to, k.damp1V, k.damp2V) || !rowsNeedFlush(s, from, to))
        return;
    forEachComb(engine, [&](const CombFilter& comb, int c) {
        float stored = initial[c];
        for (int t = from; t < to; ++t) {
            const int at = comb.index + t < comb.length ? comb.index + t : comb.index + t - comb.length;
            stored = flushScalar(stored * comb.damp1 + flushScalar(comb.buffer[at]) * comb.damp2);
            s.timeMajor[t][c] = stored;
        }
    });
    for (int g = 0; g < groups; ++g)
        store[g] = S::load(&s.timeMajor[to - 1][g * W]);
}

// Stage 5 over the whole chunk, after stage 4.
VESK_LOOP_OF_ITS_OWN static void writeCombs(const Scratch& s, float* const* stretch, int n, const Gains& k)
{
    const int last = (n - 1) / W * W;
    for (int g = 0; g < groups; ++g)
        for (int t = 0; t <= last; t += W)
            writeCombBlock(s, stretch, g, t, n, k);
}

// Stages 4 and 5 over the chunk.
static inline void runRecurrence(Reverberator& engine, Scratch& s, float* const* stretch, V* store, float& sum,
                                 const Chunk& chunk, const Gains& k)
{
    if (writeBehind) {
        const int last = (chunk.n - 1) / W * W;
        for (int from = 0; from < chunk.n; from += W) {
            recurrenceSteps(engine, s, store, sum, from, smallest(from + W, chunk.n), k);
            if (from > 0)
                for (int g = 0; g < groups; ++g)
                    writeCombBlock(s, stretch, g, from - W, chunk.n, k);
        }
        for (int g = 0; g < groups; ++g)
            writeCombBlock(s, stretch, g, last, chunk.n, k);
        return;
    }
    recurrenceSteps(engine, s, store, sum, 0, chunk.n, k);
    writeCombs(s, stretch, chunk.n, k);
}

// The stretches worked on in scratch (the set bits of inScratch, by comb)
// go back into their lines; every comb then moves on by n.
static_assert(combTotal <= 32, "a bit for every comb");
static inline void advanceCombs(Reverberator& engine, const Scratch& s, std::uint32_t inScratch, int n)
{
    if (inScratch != 0)
        forEachComb(engine, [&](CombFilter& comb, int c) {
            if (inScratch >> c & 1u)
                combStretchBack(s, comb, c, n);
        });
    forEachComb(engine, [&](CombFilter& comb, int) {
        const int index = comb.index + n;
        comb.index = index >= comb.length ? index - comb.length : index;
    });
}

static void processVector(Reverberator& engine, const float* inputL, const float* inputR,
                          float* outputL, float* outputR, std::int32_t count)
{
    engine.activitySum = 0.0f;
    if (count <= 0)
        return;
    if (!combsShareCoefficients(engine)) {
        processReference(engine, inputL, inputR, outputL, outputR, count);
        return;
    }

    Scratch s;
    const Gains k(engine);
    V store[groups];
    {
        alignas(32) float initial[combTotal];
        forEachComb(engine, [&](const CombFilter& comb, int c) { initial[c] = comb.filterStore; });
        for (int g = 0; g < groups; ++g)
            store[g] = S::load(initial + g * W);
    }
    float sum = 0.0f;

    for (std::int32_t done = 0; done < count; done += chunkLength) {
        Chunk chunk;
        chunk.n = smallest(chunkLength, count - done);
        chunk.padded = (chunk.n + W - 1) / W * W;
        chunk.inL = inputL + done;
        chunk.inR = inputR + done;
        chunk.outL = outputL + done;
        chunk.outR = outputR + done;

        float* stretch[combTotal];
        std::uint32_t inScratch = 0;
        forEachComb(engine, [&](const CombFilter& comb, int c) {
            stretch[c] = combStretch(s, comb, c, chunk.n, chunk.padded);
            inScratch |= static_cast<std::uint32_t>(stretch[c] != comb.buffer + comb.index) << c;
        });
        scaleInput(s, chunk, k);
        readCombOutputs(s, stretch, chunk);
        allpassesAndOutputs(engine, s, chunk, k);
        runRecurrence(engine, s, stretch, store, sum, chunk, k);
        advanceCombs(engine, s, inScratch, chunk.n);
    }

    alignas(32) float final[combTotal];
    for (int g = 0; g < groups; ++g)
        S::store(final + g * W, store[g]);
    forEachComb(engine, [&](CombFilter& comb, int c) { comb.filterStore = final[c]; });
    // As the reference keeps it: a NaN sum as the one quiet NaN.
    engine.activitySum = sum == sum ? sum : std::numeric_limits<float>::quiet_NaN();
}
