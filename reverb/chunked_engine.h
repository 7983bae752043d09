// The chunked vector engine, written once over a vector type `S` (see
// engine_sse2.cpp and engine_avx2.cpp, which include this file inside a
// namespace of their own: each gets its own copy compiled for its
// instruction set, and no inline function is shared between them).
//
// Every delay line is at least 225 samples long, so within a chunk of 128
// samples no line reads a sample written in the same chunk. That lets every
// line be read, computed and written along time with vector loads and stores.
// The one true recurrence, each comb's filter store, runs across the sixteen
// combs at once, after a transpose. The arithmetic is the reference engine's,
// operation for operation, so the bits are the same.
//
// Requires: reverberator.h and the intrinsics for `S` included before.

constexpr int chunkLength = 128;
constexpr int combTotal = 2 * Reverberator::combCount;

static inline float flushScalar(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7F800000u) == 0 ? 0.0f : value;
}

static inline int smaller(int a, int b)
{
    return a < b ? a : b;
}

// `n` samples of a line from `index` on (wrapping at its end), flushed.
static inline void readFlushed(const float* line, int length, int index, int n, float* out)
{
    const int first = smaller(n, length - index);
    const float* from[2] = {line + index, line};
    const int counts[2] = {first, n - first};
    for (int part = 0; part < 2; ++part) {
        int i = 0;
        for (; i + S::width <= counts[part]; i += S::width)
            S::store(out + i, S::flush(S::load(from[part] + i)));
        for (; i < counts[part]; ++i)
            out[i] = flushScalar(from[part][i]);
        out += counts[part];
    }
}

// Writes x + store × feedback for `n` samples of a comb line from `index` on.
static inline void writeComb(float* line, int length, int index, int n, const float* x,
                             const float* stores, float feedback)
{
    const int first = smaller(n, length - index);
    float* to[2] = {line + index, line};
    const int counts[2] = {first, n - first};
    const typename S::V fb = S::set1(feedback);
    for (int part = 0; part < 2; ++part) {
        int i = 0;
        for (; i + S::width <= counts[part]; i += S::width)
            S::store(to[part] + i, S::add(S::load(x + i), S::mul(S::load(stores + i), fb)));
        for (; i < counts[part]; ++i)
            to[part][i] = x[i] + stores[i] * feedback;
        x += counts[part];
        stores += counts[part];
    }
}

// One allpass over `n` samples; `signal` is its input and receives its output.
static inline void runAllpass(AllpassFilter& allpass, float* signal, int n)
{
    const int first = smaller(n, allpass.length - allpass.index);
    float* to[2] = {allpass.buffer + allpass.index, allpass.buffer};
    const int counts[2] = {first, n - first};
    const float feedback = allpass.feedback;
    const typename S::V fb = S::set1(feedback);
    float* v = signal;
    for (int part = 0; part < 2; ++part) {
        float* line = to[part];
        int i = 0;
        for (; i + S::width <= counts[part]; i += S::width) {
            const typename S::V input = S::load(v + i);
            const typename S::V delayed = S::flush(S::load(line + i));
            S::store(v + i, S::sub(delayed, input));
            S::store(line + i, S::add(input, S::mul(delayed, fb)));
        }
        for (; i < counts[part]; ++i) {
            const float input = v[i];
            const float delayed = flushScalar(line[i]);
            v[i] = delayed - input;
            line[i] = input + delayed * feedback;
        }
        v += counts[part];
    }
    allpass.index += n;
    if (allpass.index >= allpass.length)
        allpass.index -= allpass.length;
}

// The combs' coefficients, which the vector recurrence shares across lanes.
static inline const CombFilter& combAt(const Reverberator& engine, int c)
{
    return c < Reverberator::combCount ? engine.combL[c] : engine.combR[c - Reverberator::combCount];
}

static inline CombFilter& combAt(Reverberator& engine, int c)
{
    return c < Reverberator::combCount ? engine.combL[c] : engine.combR[c - Reverberator::combCount];
}

static inline bool combsShareCoefficients(const Reverberator& engine)
{
    const CombFilter& first = engine.combL[0];
    for (int c = 1; c < combTotal; ++c) {
        const CombFilter& comb = combAt(engine, c);
        if (std::memcmp(&comb.feedback, &first.feedback, sizeof(float)) != 0 ||
            std::memcmp(&comb.damp1, &first.damp1, sizeof(float)) != 0 ||
            std::memcmp(&comb.damp2, &first.damp2, sizeof(float)) != 0)
            return false;
    }
    return true;
}

struct ChunkScratch {
    // Comb outputs, then the new filter stores: comb-major, one row per comb.
    alignas(32) float combMajor[combTotal][chunkLength];
    // The same, time-major: one row of sixteen combs per sample.
    alignas(32) float timeMajor[chunkLength][combTotal];
    alignas(32) float left[chunkLength];
    alignas(32) float right[chunkLength];
    // x, outL and outR of a chunk, kept for the activity sum; two sets, so
    // one chunk's sum runs alongside the next chunk's recurrence.
    alignas(32) float x[2][chunkLength];
    alignas(32) float outL[2][chunkLength];
    alignas(32) float outR[2][chunkLength];
};

static inline float addActivity(float sum, const float* x, const float* outL, const float* outR,
                                int from, int to)
{
    for (int t = from; t < to; ++t) {
        sum = sum + x[t];
        sum = sum + outL[t];
        sum = sum + outR[t];
    }
    return sum;
}

// The filter-store recurrence without the flush on its critical path. Every
// result that the flush would change (a subnormal or a minus zero) is noted;
// if there is one, the caller runs the exact recurrence instead. Meanwhile
// the previous chunk's activity sum, the other serial chain, runs alongside.
static inline bool speculativeStores(ChunkScratch& s, typename S::V* stores, typename S::V damp1,
                                     typename S::V damp2, int n, float& sum, const float* px,
                                     const float* pl, const float* pr, int pending)
{
    constexpr int groups = combTotal / S::width;
    typename S::M flushNeeded = S::noMask();
    for (int t = 0; t < n; ++t) {
        for (int g = 0; g < groups; ++g) {
            stores[g] = S::add(S::mul(stores[g], damp1),
                               S::mul(S::load(&s.timeMajor[t][g * S::width]), damp2));
            S::store(&s.timeMajor[t][g * S::width], stores[g]);
            flushNeeded = S::orMask(flushNeeded, S::needsFlush(stores[g]));
        }
        if (t < pending) {
            sum = sum + px[t];
            sum = sum + pl[t];
            sum = sum + pr[t];
        }
    }
    return !S::anyMask(flushNeeded);
}

// The exact recurrence, one comb at a time from the comb-major outputs: the
// rare path, taken when a store falls into the subnormal range.
static inline void exactStores(ChunkScratch& s, const float* initial, float damp1, float damp2,
                               int n)
{
    for (int c = 0; c < combTotal; ++c) {
        float store = initial[c];
        for (int t = 0; t < n; ++t) {
            store = flushScalar(store * damp1 + s.combMajor[c][t] * damp2);
            s.timeMajor[t][c] = store;
        }
    }
}

static void processChunked(Reverberator& engine, const float* inputL, const float* inputR,
                           float* outputL, float* outputR, std::int32_t count)
{
    engine.activitySum = 0.0f;
    if (count <= 0)
        return;
    if (!combsShareCoefficients(engine)) {
        processReference(engine, inputL, inputR, outputL, outputR, count);
        return;
    }

    ChunkScratch s;
    constexpr int groups = combTotal / S::width;
    const typename S::V gain = S::set1(engine.gain);
    const typename S::V damp1 = S::set1(engine.combL[0].damp1);
    const typename S::V damp2 = S::set1(engine.combL[0].damp2);
    const float feedback = engine.combL[0].feedback;
    const float wet1 = engine.wet1, wet2 = engine.wet2, dry = engine.dry;
    float sum = 0.0f;
    int pending = 0; // samples of the previous chunk still to add to the sum

    for (std::int32_t done = 0, chunk = 0; done < count; done += chunkLength, ++chunk) {
        const int n = smaller(chunkLength, count - done);
        const int here = chunk & 1, before = here ^ 1;
        const float* inL = inputL + done;
        const float* inR = inputR + done;
        float* x = s.x[here];

        // The scaled input; a non-finite one would ring in the combs for good.
        int t = 0;
        for (; t + S::width <= n; t += S::width)
            S::store(x + t, S::finiteOrZero(S::mul(S::add(S::load(inL + t), S::load(inR + t)), gain)));
        for (; t < n; ++t) {
            const float value = (inL[t] + inR[t]) * engine.gain;
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            x[t] = (bits & 0x7F800000u) == 0x7F800000u ? 0.0f : value;
        }

        // Comb outputs, their sums in comb order, then time-major for the recurrence.
        const int padded = (n + S::width - 1) / S::width * S::width;
        for (int c = 0; c < combTotal; ++c) {
            const CombFilter& comb = combAt(engine, c);
            readFlushed(comb.buffer, comb.length, comb.index, n, s.combMajor[c]);
            for (int p = n; p < padded; ++p)
                s.combMajor[c][p] = 0.0f;
        }
        for (t = 0; t < padded; t += S::width) {
            typename S::V sumL = S::load(&s.combMajor[0][t]);
            typename S::V sumR = S::load(&s.combMajor[Reverberator::combCount][t]);
            for (int c = 1; c < Reverberator::combCount; ++c) {
                sumL = S::add(sumL, S::load(&s.combMajor[c][t]));
                sumR = S::add(sumR, S::load(&s.combMajor[Reverberator::combCount + c][t]));
            }
            S::store(s.left + t, sumL);
            S::store(s.right + t, sumR);
        }
        for (t = 0; t < padded; t += S::width)
            for (int c = 0; c < combTotal; c += S::width)
                S::transpose(&s.combMajor[c][t], chunkLength, &s.timeMajor[t][c], combTotal);

        alignas(32) float initial[combTotal];
        for (int c = 0; c < combTotal; ++c)
            initial[c] = combAt(engine, c).filterStore;
        typename S::V stores[groups];
        for (int g = 0; g < groups; ++g)
            stores[g] = S::load(initial + g * S::width);
        if (!speculativeStores(s, stores, damp1, damp2, n, sum, s.x[before], s.outL[before],
                               s.outR[before], pending))
            exactStores(s, initial, engine.combL[0].damp1, engine.combL[0].damp2, n);
        sum = addActivity(sum, s.x[before], s.outL[before], s.outR[before], n, pending);

        // New stores back to comb-major, then into the lines.
        for (t = 0; t < padded; t += S::width)
            for (int c = 0; c < combTotal; c += S::width)
                S::transpose(&s.timeMajor[t][c], combTotal, &s.combMajor[c][t], chunkLength);
        for (int c = 0; c < combTotal; ++c) {
            CombFilter& comb = combAt(engine, c);
            writeComb(comb.buffer, comb.length, comb.index, n, x, s.combMajor[c], feedback);
            comb.filterStore = s.combMajor[c][n - 1];
            comb.index += n;
            if (comb.index >= comb.length)
                comb.index -= comb.length;
        }

        for (AllpassFilter& allpass : engine.allpassL)
            runAllpass(allpass, s.left, n);
        for (AllpassFilter& allpass : engine.allpassR)
            runAllpass(allpass, s.right, n);

        // Outputs, left stored before the right input is read, as in the
        // reference, so shared buffers behave the same.
        float* outL = outputL + done;
        float* outR = outputR + done;
        const typename S::V w1 = S::set1(wet1), w2 = S::set1(wet2), d = S::set1(dry);
        for (t = 0; t + S::width <= n; t += S::width) {
            const typename S::V yL = S::load(s.left + t), yR = S::load(s.right + t);
            const typename S::V l = S::add(S::add(S::mul(yL, w1), S::mul(yR, w2)), S::mul(S::load(inL + t), d));
            S::store(outL + t, l);
            S::store(s.outL[here] + t, l);
            const typename S::V r = S::add(S::add(S::mul(yR, w1), S::mul(yL, w2)), S::mul(S::load(inR + t), d));
            S::store(outR + t, r);
            S::store(s.outR[here] + t, r);
        }
        for (; t < n; ++t) {
            const float yL = s.left[t], yR = s.right[t];
            const float l = ((yL * wet1) + (yR * wet2)) + (inL[t] * dry);
            outL[t] = l;
            s.outL[here][t] = l;
            const float r = ((yR * wet1) + (yL * wet2)) + (inR[t] * dry);
            outR[t] = r;
            s.outR[here][t] = r;
        }
        pending = n;
        if (done + n >= count)
            sum = addActivity(sum, s.x[here], s.outL[here], s.outR[here], 0, n);
    }
    engine.activitySum = sum;
}
