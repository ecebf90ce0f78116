/**
 * What stays on the device and what leaves it, to whom and why. Settings shows it and the assistant
 * gives it when asked about data; the native default assistant prompt carries the same words.
 */
export const DATA_PRIVACY_STATEMENT =
  "Quorvantis keeps your research, scripts, vault, voice-overs and settings on your device, in a local SQLite database and your export folder. " +
  "Some features send data out to do their work: rewriting, ideas, style profiles and the assistant send your scripts and channel data through the Quorvantis service to Anthropic's Claude; " +
  "voice generation sends your script text through it to ElevenLabs or Ai33; channel search and statistics go through it to the YouTube Data API and ViewStats. " +
  "Transcripts come straight from YouTube, your own channels' analytics straight from Google's APIs with your own Google sign-in, and signing in to your account goes to the Quorvantis account service.";
