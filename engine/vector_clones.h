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

#endif
