// Plays a stereo file through two JACK ports and records two others, with
// the server in freewheel, so that no period is dropped and every period
// the player writes is recorded in the same cycle: the player's ports feed
// the host under test, whose outputs feed the recorder, a second client,
// so the graph runs player, host, recorder in that order every cycle.
//
// Usage: jack_play_record IN.f32 OUT.f32 L_IN R_IN L_OUT R_OUT
// The files hold interleaved 32-bit floats, two a frame. The output holds
// as many frames as the input, from the first period the player wrote.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

std::vector<float> input, output;
std::size_t frames = 0;
jack_port_t *played[2], *recorded[2];
// The player starts once the server freewheels and the ports are connected.
std::atomic<bool> freewheeling{false}, armed{false};
std::atomic<std::size_t> frames_played{0}, frames_recorded{0};

int play(jack_nframes_t count, void *) {
  float *out[2] = {static_cast<float *>(jack_port_get_buffer(played[0], count)),
                   static_cast<float *>(jack_port_get_buffer(played[1], count))};
  const bool sounding = armed.load();
  const std::size_t at = frames_played.load();
  for (jack_nframes_t i = 0; i < count; ++i)
    for (int c = 0; c < 2; ++c) out[c][i] = sounding && at + i < frames ? input[2 * (at + i) + c] : 0.0f;
  if (sounding) frames_played.store(at + count);
  return 0;
}

int record(jack_nframes_t count, void *) {
  const float *in[2] = {static_cast<const float *>(jack_port_get_buffer(recorded[0], count)),
                        static_cast<const float *>(jack_port_get_buffer(recorded[1], count))};
  const std::size_t at = frames_recorded.load();
  // Only what the player wrote in this cycle or before.
  const std::size_t until = frames_played.load();
  for (jack_nframes_t i = 0; i < count && at + i < until && at + i < frames; ++i)
    for (int c = 0; c < 2; ++c) output[2 * (at + i) + c] = in[c][i];
  if (at < until) frames_recorded.store(at + count < until ? at + count : until);
  return 0;
}

void fail(const char *what, const char *name) {
  std::fprintf(stderr, "jack_play_record: %s %s\n", what, name);
  std::exit(1);
}

jack_client_t *client(const char *name, JackProcessCallback callback, jack_port_t **ports, unsigned long flags,
                      const char *const *port_names) {
  jack_client_t *made = jack_client_open(name, JackNoStartServer, nullptr);
  if (!made) fail("cannot open the JACK client", name);
  jack_set_process_callback(made, callback, nullptr);
  jack_set_freewheel_callback(made, [](int on, void *) { freewheeling.store(on != 0); }, nullptr);
  for (int c = 0; c < 2; ++c) {
    ports[c] = jack_port_register(made, port_names[c], JACK_DEFAULT_AUDIO_TYPE, flags, 0);
    if (!ports[c]) fail("cannot register the port", port_names[c]);
  }
  if (jack_activate(made)) fail("cannot activate the JACK client", name);
  return made;
}

void wait_for(const std::atomic<bool> &flag) {
  while (!flag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s IN.f32 OUT.f32 L_IN R_IN L_OUT R_OUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) fail("cannot read", argv[1]);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  frames = bytes.size() / (2 * sizeof(float));
  input.resize(2 * frames);
  output.resize(2 * frames);
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(input.size() * sizeof(float)),
            reinterpret_cast<char *>(input.data()));

  static const char *const player_ports[] = {"out_l", "out_r"}, *const recorder_ports[] = {"in_l", "in_r"};
  jack_client_t *player = client("vesk-player", play, played, JackPortIsOutput, player_ports);
  jack_client_t *recorder = client("vesk-recorder", record, recorded, JackPortIsInput, recorder_ports);
  for (int c = 0; c < 2; ++c) {
    if (jack_connect(player, jack_port_name(played[c]), argv[3 + c])) fail("cannot connect to", argv[3 + c]);
    if (jack_connect(recorder, argv[5 + c], jack_port_name(recorded[c]))) fail("cannot connect from", argv[5 + c]);
  }
  if (jack_set_freewheel(player, 1)) fail("cannot turn freewheel on", "");
  wait_for(freewheeling);
  armed.store(true);
  while (frames_recorded.load() < frames) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  jack_set_freewheel(player, 0);
  jack_client_close(recorder);
  jack_client_close(player);

  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char *>(output.data()), static_cast<std::streamsize>(output.size() * sizeof(float)));
  out.close();
  if (!out) fail("cannot write", argv[2]);
  return 0;
}
