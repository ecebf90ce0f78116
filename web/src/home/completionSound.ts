/** A short rising tone when a card is completed; silent where audio cannot play. */
export function playCompletionSound(): void {
  try {
    const AudioContextClass =
      window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    if (!AudioContextClass) return;
    const context = new AudioContextClass();
    const oscillator = context.createOscillator();
    const gain = context.createGain();
    oscillator.connect(gain);
    gain.connect(context.destination);
    const start = context.currentTime;
    oscillator.frequency.setValueAtTime(800, start);
    oscillator.frequency.setValueAtTime(1000, start + 0.1);
    gain.gain.setValueAtTime(0.3, start);
    gain.gain.exponentialRampToValueAtTime(0.01, start + 0.3);
    oscillator.start(start);
    oscillator.stop(start + 0.3);
    oscillator.onended = () => void context.close().catch(() => {});
  } catch {
    // No audio output: nothing to do.
  }
}
