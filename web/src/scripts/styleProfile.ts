import {
  DEFAULT_PROFILE_MODEL,
  generateStyleProfile,
  getScriptsByChannel,
  logActivity,
  saveChannelJsonProfile,
  saveJsonProfileContext,
} from "../data";

export const MAX_PROFILE_SAMPLES = 10;
export const ADVISED_PROFILE_SAMPLES = 5;

/** The texts of the channel's newest live scripts (newest batch first), at most ten. */
export async function loadProfileSamples(channelId: string): Promise<string[]> {
  const scripts = await getScriptsByChannel(channelId);
  return scripts.slice(0, MAX_PROFILE_SAMPLES).map((s) => s.text);
}

/** The descriptive prompt kept with a profile as the record of how it was made (never sent). */
export function buildProfilePrompt(samples: string[]): string {
  const blocks = samples.map((text, i) => `SCRIPT ${i + 1}:\n${text}`).join("\n\n");
  return [
    `Analyze these ${samples.length} YouTube Short scripts from the same creator and create a JSON style profile.`,
    "",
    blocks,
    "",
    "Create a detailed JSON profile that captures:",
    "1. Writing style and tone",
    "2. Common phrases and vocabulary",
    "3. Sentence structure patterns",
    "4. Hook patterns used",
    "5. Narrative techniques",
    "6. Pacing and rhythm",
    "7. Call-to-action patterns",
    "",
    "Output ONLY valid JSON with no markdown formatting.",
  ].join("\n");
}

const scriptsWord = (n: number) => `script${n === 1 ? "" : "s"}`;

export const fewSamplesWarning = (channelName: string, n: number) =>
  `${channelName} has ${n} ${scriptsWord(n)} scraped. For best results, scrape at least 5 scripts.`;

export const fewSamplesRegenerateWarning = (n: number) =>
  `Only ${n} ${scriptsWord(n)} found. For best results, scrape at least 5 scripts.`;

/**
 * Makes the channel's profile from the samples and stores it: the profile, then its record, then
 * the activity row. Not atomic: a failure keeps the steps already done.
 */
export async function storeStyleProfile(options: {
  token: string;
  channel: { id: string; name: string };
  samples: string[];
  categoryId: number | null;
  regenerated: boolean;
}): Promise<string> {
  const { token, channel, samples, categoryId, regenerated } = options;
  const prompt = buildProfilePrompt(samples);
  const profile = await generateStyleProfile(token, samples);
  await saveChannelJsonProfile(channel.id, profile);
  await saveJsonProfileContext(
    channel.id,
    samples[0] ?? "",
    samples[1] ?? "",
    samples[2] ?? "",
    prompt,
    profile,
    DEFAULT_PROFILE_MODEL,
  );
  const verb = regenerated ? "regenerated" : "created";
  await logActivity(
    "json_profile",
    `JSON Profile ${verb} for ${channel.name} (using ${samples.length} scraped scripts)`,
    categoryId,
    channel.name,
    null,
    channel.id,
    "channel",
  );
  return profile;
}

/** The profile written out with two-space indentation, or as it is when it is not JSON. */
export function prettyProfile(profile: string): string {
  try {
    return JSON.stringify(JSON.parse(profile), null, 2);
  } catch {
    return profile;
  }
}
