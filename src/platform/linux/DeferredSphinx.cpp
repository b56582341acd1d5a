// Forwarders for the parts of PocketSphinx the program uses: each opens the library
// on its first call (see DeferredLibrary.h). Signatures as the library declares them.
#include "platform/linux/DeferredLibrary.h"

#include <cstdarg>
#include <pocketsphinx.h>
#include <array>
#include <cstdlib>

// sphinxbase

// The library reads the name and value pairs up to the first null: ours are passed
// on with nulls after them, which it never reads.
cmd_ln_t* cmd_ln_init(cmd_ln_t* inout_cmdln, arg_t const* defn, int32 strict, ...) {
    constexpr int kMost = 24;
    std::array<const char*, kMost + 1> a{};
    va_list args;
    va_start(args, strict);
    int count = 0;
    for (const char* argument = va_arg(args, const char*); argument; argument = va_arg(args, const char*)) {
        if (count == kMost) std::abort();  // a caller of ours with more pairs: a programming error
        a[std::size_t(count++)] = argument;
    }
    va_end(args);
    return WT_DEFERRED_CALL(sphinxbase, cmd_ln_init)(inout_cmdln, defn, strict, a[0], a[1], a[2], a[3], a[4], a[5],
                                                     a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15],
                                                     a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24]);
}

int cmd_ln_free_r(cmd_ln_t* cmdln) {
    return WT_DEFERRED_CALL(sphinxbase, cmd_ln_free_r)(cmdln);
}

// pocketsphinx

int ps_add_word(ps_decoder_t* ps, char const* word, char const* phones, int update) {
    return WT_DEFERRED_CALL(pocketsphinx, ps_add_word)(ps, word, phones, update);
}

arg_t const* ps_args() {
    return WT_DEFERRED_CALL(pocketsphinx, ps_args)();
}

int ps_end_utt(ps_decoder_t* ps) {
    return WT_DEFERRED_CALL(pocketsphinx, ps_end_utt)(ps);
}

int ps_free(ps_decoder_t* ps) {
    return WT_DEFERRED_CALL(pocketsphinx, ps_free)(ps);
}

char const* ps_get_hyp(ps_decoder_t* ps, int32* out_best_score) {
    return WT_DEFERRED_CALL(pocketsphinx, ps_get_hyp)(ps, out_best_score);
}

uint8 ps_get_in_speech(ps_decoder_t* ps) {
    return WT_DEFERRED_CALL(pocketsphinx, ps_get_in_speech)(ps);
}

ps_decoder_t* ps_init(cmd_ln_t* config) {
    return WT_DEFERRED_CALL(pocketsphinx, ps_init)(config);
}

int ps_process_raw(ps_decoder_t* ps, int16 const* data, size_t n_samples, int no_search, int full_utt) {
    return WT_DEFERRED_CALL(pocketsphinx, ps_process_raw)(ps, data, n_samples, no_search, full_utt);
}

int ps_start_utt(ps_decoder_t* ps) {
    return WT_DEFERRED_CALL(pocketsphinx, ps_start_utt)(ps);
}

int ps_set_keyphrase(ps_decoder_t* ps, const char* name, const char* keyphrase) {
    return WT_DEFERRED_CALL(pocketsphinx, ps_set_keyphrase)(ps, name, keyphrase);
}

int ps_set_search(ps_decoder_t* ps, const char* name) {
    return WT_DEFERRED_CALL(pocketsphinx, ps_set_search)(ps, name);
}
