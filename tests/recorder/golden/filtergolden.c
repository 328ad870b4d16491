/* Golden output of the real-time filters, computed apart from the program:
 * the recurrences in 80-bit long double (x86-64), rounded half to even.
 *
 *   cc -O0 -o filtergolden filtergolden.c -lm && ./filtergolden > filter_golden.txt
 *
 * Each line: leads I and II of a random input frame, then leads I and II after
 * the low-pass alone, the band-stop alone, the high-pass alone, the three in
 * a chain (low-pass, band-stop, high-pass) and a halving filter whose outputs
 * end in .5 for every odd input (which way a tie rounds).
 * The program reads only the committed output; nothing here runs in a build. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define FRAMES 2000

typedef struct {
    long double g, b[9], a[8];
} Filter;

typedef struct {
    long double x[9], y[9];
} State;

/* The coefficients as decimal text, each read as the nearest 80-bit value. */
static const char *const lowPass[18] = {"23095.0363", "1", "8", "28", "56", "70", "56", "28", "8", "1",
    "-0.0144290733", "0.17735725", "-0.974784989", "3.13683988", "-6.48389874", "8.84848274", "-7.8227176",
    "4.12206591"};
static const char *const bandStop[18] = {"1.06788827", "1", "-6.47418057", "19.7181303", "-36.3828773",
    "44.2990277", "-36.3828773", "19.7181303", "-6.47418057", "1", "-0.876896561", "5.77039425", "-17.8635102",
    "33.5040738", "-41.4682063", "34.6227035", "-19.0762731", "6.36788801"};
static const char *const highPass[18] = {"1.01335797", "0", "0", "0", "0", "1", "-4", "6", "-4", "1", "0", "0",
    "0", "0", "-0.973785454", "3.9210588", "-5.92075948", "3.97348613"};
static const char *const halving[18] = {"2", "0", "0", "0", "0", "0", "0", "0", "0", "1", "0", "0", "0", "0",
    "0", "0", "0", "0"};

static Filter load(const char *const t[18])
{
    Filter f;
    f.g = strtold(t[0], NULL);
    for (int i = 0; i < 9; ++i)
        f.b[i] = strtold(t[1 + i], NULL);
    for (int i = 0; i < 8; ++i)
        f.a[i] = strtold(t[10 + i], NULL);
    return f;
}

static long step(const Filter *f, State *s, long in)
{
    for (int i = 0; i < 8; ++i) {
        s->x[i] = s->x[i + 1];
        s->y[i] = s->y[i + 1];
    }
    s->x[8] = (long double)in / f->g;
    long double y = f->b[0] * s->x[0];
    for (int i = 1; i < 9; ++i)
        y = y + f->b[i] * s->x[i];
    for (int i = 0; i < 8; ++i)
        y = y + f->a[i] * s->y[i];
    s->y[8] = y;
    if (y >= 2147483647.0L || y <= -2147483648.0L) {
        fprintf(stderr, "output %Lg beyond 32 bits: choose smaller input\n", y);
        exit(1);
    }
    return lrintl(y); /* default rounding mode: halves to even */
}

static uint64_t rng = 0x5EED2026u;

static uint64_t next(void)
{
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return rng;
}

/* Samples of every size from a few units to 2^27: large ones show what 64-bit
 * doubles lose in the recursions, small ones the usual ECG range. */
static long sample(void)
{
    const int bits = 3 + (int)(next() % 25);
    const long v = (long)(next() % (1ul << bits));
    return (next() & 1) ? -v : v;
}

int main(void)
{
    const Filter lp = load(lowPass), bs = load(bandStop), hp = load(highPass), half = load(halving);
    State s[6][2] = {0};
    printf("# I II | lowpass I II | bandstop I II | highpass I II | chain I II | halving I II\n");
    for (int n = 0; n < FRAMES; ++n) {
        long in[2], out[5][2];
        for (int c = 0; c < 2; ++c) {
            in[c] = sample();
            out[0][c] = step(&lp, &s[0][c], in[c]);
            out[1][c] = step(&bs, &s[1][c], in[c]);
            out[2][c] = step(&hp, &s[2][c], in[c]);
            out[3][c] = step(&hp, &s[5][c], step(&bs, &s[4][c], step(&lp, &s[3][c], in[c])));
        }
        /* The halving filter keeps no state that matters: each output is in/2. */
        State h = {0};
        for (int c = 0; c < 2; ++c)
            out[4][c] = step(&half, &h, in[c]);
        printf("%ld %ld", in[0], in[1]);
        for (int k = 0; k < 5; ++k)
            printf(" %ld %ld", out[k][0], out[k][1]);
        printf("\n");
    }
    return 0;
}
