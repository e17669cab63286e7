// BRINDLE_VECTOR_CLONES marks a hot loop to be built twice on x86-64, for
// AVX2 and for the generic processor; the loader picks the one the machine
// runs. Neither may fuse a multiply and an add (AVX2 alone does not enable
// FMA), so both add the same terms in the same order and give the same
// values bit for bit: results do not depend on the machine.
// Not under the sanitizers: the loader runs the choosing function before
// their runtime is ready (ThreadSanitizer crashes there).
#ifndef BRINDLE_VECTOR_CLONES_H
#define BRINDLE_VECTOR_CLONES_H

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define BRINDLE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BRINDLE_VECTOR_CLONES
#endif

// BRINDLE_NO_TRAPS lets GCC compute the cases of a choice that a value does
// not take, so that it can pick among them without a branch (and so run a
// loop over several examples at once): it otherwise assumes that any
// floating-point operation may trap. Nothing in this program enables traps,
// and no value changes. Clang assumes as much by default.
#if defined(__GNUC__) && !defined(__clang__)
#define BRINDLE_NO_TRAPS __attribute__((optimize("no-trapping-math")))
#else
#define BRINDLE_NO_TRAPS
#endif

#endif
