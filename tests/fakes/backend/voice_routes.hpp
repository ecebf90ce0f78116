#pragma once
// The voice relays of the fake maker's backend: ElevenLabs speech and voice lists, the Ai33 task relay,
// and the audio address the finished Ai33 tasks name (on this same fake).
#include <httplib.h>

namespace fakes::backend {

//   POST /api/elevenlabs/tts      speech by voice id: "raw-voice" answers "audio/mpeg", "plain-voice"
//                                 "text/plain", "bare-voice" an empty content type, "missing-voice" 404
//                                 "voice not found", "slow-voice" after 1.5 s; any other voice JSON
//                                 with `audio_base64` and `alignment` (one entry per code point)
//   GET  /api/elevenlabs/voices, /api/elevenlabs/voices/{id}, /api/elevenlabs/shared-voices
//   POST /api/ai33/tts            creates "task-N"; GET /api/ai33/task/{id} answers "processing" twice,
//                                 then "done" with `metadata.audio_url` = this fake's /ai33/audio/{id}.mp3
//   GET  /ai33/audio/{id}.mp3     the task's audio (no token asked, as a storage host would)
// The audio of a text is "MP3:{voice id}:{text}". A missing or empty bearer token is answered 401.
void register_voice_routes(httplib::Server& server);

}  // namespace fakes::backend
