// Rounding an accumulator to a number of significant digits, half up on the
// magnitude.
#include "gencode/acc_bcd.h"
#include "gencode/acc_primitives.h"

namespace {

// The digits kept when the caller leaves the choice to the mode.
int kept_by_mode(const dec_acc* src, uint32_t mode, int alignment)
{
    int chosen = 39;
    if (mode & acc_mode_round38)
        chosen = (mode & acc_mode_mask) == acc_mode_dec32 ? 31 : 38;
    if (mode & acc_kind_round) {
        // Down to the receiving item's last decimal place (alignment = 20 - scale).
        const int k = int{src->exponent} - (acc_exponent_bias - 20) - alignment;
        if (k >= 0 && k < chosen)
            return k;
    }
    return chosen;
}

bool exponent_out_of_range(uint32_t mode, uint32_t e)
{
    if ((mode & acc_range_mask) == acc_range_standard)
        return e > acc_exponent_std_max;
    return e >= 0xFFFE;
}

} // namespace

int acc_round(const dec_acc* src, dec_acc* dst, uint32_t mode, int alignment, int digits)
{
    // The source's rounding request, or its whole kind but the sign when the
    // mode names no kind of its own.
    if (mode & acc_kind_code_mask)
        mode |= src->kind & acc_kind_round;
    else
        mode |= src->kind & ~uint32_t{acc_kind_negative} & 0xFF;

    const int keep = digits >= 0 ? digits : kept_by_mode(src, mode, alignment);

    acc_bcd::fraction w;
    acc_bcd::load(w, src);
    const uint32_t first = acc_bcd::first_word(src);
    // Every digit of dst is written below, whatever it held before.
    auto finish = [&](int answer) {
        acc_bcd::set_first_word(dst, first);
        acc_bcd::store(dst, w);
        return answer;
    };
    if (keep >= acc_digit_count_max)
        return finish(-1);

    // The word holding the first discarded digit (digit keep + 1), and that
    // digit's nibble counted from the word's top.
    const int round_word = acc_digit_words - 1 - keep / 8;
    const int nibble = keep % 8;
    const uint32_t kept_mask = nibble == 0 ? 0 : ~uint32_t{0} << (32 - 4 * nibble);
    bool discarded = (w[round_word] & ~kept_mask) != 0;
    for (int i = 0; i < round_word; ++i) {
        discarded = discarded || w[i] != 0;
        w[i] = 0;
    }
    if (!discarded)
        return finish(-1);

    // Add 5 at the first discarded digit, then clear it and carry upwards.
    uint32_t carry = 0;
    w[round_word] = acc_bcd::add_word(w[round_word], 0x50000000u >> (4 * nibble), carry) & kept_mask;
    for (int i = round_word + 1; i < acc_digit_words && carry != 0; ++i)
        w[i] = acc_bcd::add_word(w[i], 0, carry);

    if (carry == 0) {
        if (acc_bcd::is_zero(w)) {
            // Nothing left: an exact zero, not a zero that compares by its exponent.
            acc_bcd::set_first_word(dst, first & 0xFFFF);
            acc_bcd::store(dst, w);
            return 0;
        }
        return finish(0);
    }

    // The carry left digit 1: 0.1 x 10^(E+1).
    w[acc_digit_words - 1] = 0x10000000;
    const uint32_t e = (first >> 16) + 1;
    uint32_t out = (first & 0xFFFF) | (e << 16);
    if (exponent_out_of_range(mode, e))
        out = (first & 0xFFFF) | (uint32_t{acc_status_round_overflow} << 8) | (uint32_t{acc_exponent_overflow} << 16);
    acc_bcd::set_first_word(dst, out);
    acc_bcd::store(dst, w);
    return 1;
}
