// Writes the alert sound: a rising G5-B5-D6-G6 arpeggio of bell-like tones, mono 16-bit PCM
// at 44 100 Hz, 70 560 samples (1.6 s), faded out by 1.3 s and silent to the end.
//
// Usage: sorabel-make-chime OUTPUT.wav
// The output is committed as ui/assets/chime.wav; a test regenerates it and compares.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kSampleRate = 44100;
constexpr int kSampleCount = 70560;
constexpr double kFadeStart = 0.95;  // seconds
constexpr double kFadeEnd = 1.30;

struct Note {
  double frequency;
  double start;  // seconds
};
constexpr std::array<Note, 4> kNotes{
    {{783.99, 0.00}, {987.77, 0.12}, {1174.66, 0.24}, {1567.98, 0.37}}};

// A struck bell: an inharmonic set of partials, the higher ones quieter and shorter.
struct Partial {
  double ratio;
  double amplitude;
  double decay;  // time constant, seconds
};
constexpr std::array<Partial, 5> kPartials{{{1.0, 1.00, 0.42},
                                            {2.0, 0.42, 0.26},
                                            {2.76, 0.26, 0.17},
                                            {5.40, 0.12, 0.09},
                                            {8.93, 0.05, 0.05}}};
constexpr double kAttack = 0.004;  // seconds: long enough to avoid a click

double noteSample(const Note& note, double t) {
  const double local = t - note.start;
  if (local < 0)
    return 0;
  const double attack = std::min(1.0, local / kAttack);
  double sum = 0;
  for (const Partial& p : kPartials) {
    sum += p.amplitude * std::exp(-local / p.decay) *
           std::sin(2 * std::numbers::pi * note.frequency * p.ratio * local);
  }
  return attack * sum;
}

double fade(double t) {
  if (t <= kFadeStart)
    return 1;
  if (t >= kFadeEnd)
    return 0;
  const double x = (t - kFadeStart) / (kFadeEnd - kFadeStart);
  const double c = std::cos(x * std::numbers::pi / 2);
  return c * c;
}

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::string wavFile(const std::vector<std::int16_t>& samples) {
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out += "RIFF";
  put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  put32(out, 16);               // fmt chunk size
  put16(out, 1);                // PCM
  put16(out, 1);                // mono
  put32(out, kSampleRate);      // sample rate
  put32(out, kSampleRate * 2);  // byte rate
  put16(out, 2);                // block align
  put16(out, 16);               // bits per sample
  out += "data";
  put32(out, dataBytes);
  for (std::int16_t s : samples)
    put16(out, static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
    return 2;
  }
  std::vector<double> mix(kSampleCount);
  for (int i = 0; i < kSampleCount; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    double v = 0;
    for (const Note& n : kNotes)
      v += noteSample(n, t);
    mix[i] = v * fade(t);
  }
  double peak = 0;
  for (double v : mix)
    peak = std::max(peak, std::abs(v));
  const double gain = peak > 0 ? 0.8 * 32767 / peak : 0;
  std::vector<std::int16_t> samples(kSampleCount);
  std::transform(mix.begin(), mix.end(), samples.begin(),
                 [gain](double v) { return static_cast<std::int16_t>(std::lround(v * gain)); });

  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  const std::string bytes = wavFile(samples);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "sorabel-make-chime: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
