// Decodes an MPEG audio file with libmpg123 (float output, its default
// decoder, no gapless trimming) and writes the samples as interleaved
// little-endian float32: the reference of the Layer III tests.
//   mpg123ref input.mp3 output.f32
// Prints "channels rate samples" on success.
#include <mpg123.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mpg123ref input.mp3 output.f32\n");
        return 2;
    }
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    int error = 0;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (!h) return 1;
    mpg123_param(h, MPG123_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_format_none(h);
    const long rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (long rate : rates)
        mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open(h, argv[1]) != MPG123_OK) return 1;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) return 1;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    std::vector<unsigned char> buffer(1 << 16);
    size_t total = 0;
    for (;;) {
        size_t done = 0;
        const int r = mpg123_read(h, buffer.data(), buffer.size(), &done);
        if (done) std::fwrite(buffer.data(), 1, done, out);
        total += done;
        if (r == MPG123_DONE) break;
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
            std::fclose(out);
            return 1;
        }
    }
    std::fclose(out);
    mpg123_close(h);
    mpg123_delete(h);
    std::printf("%d %ld %zu\n", channels, rate, total / (sizeof(float) * size_t(channels)));
    return 0;
}
