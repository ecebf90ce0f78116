// Claude's answers often open with a friendly preamble and close with notes on what changed; the
// script itself is what the user copies and voices.

const PREAMBLES: RegExp[] = [
  /^(?:Here(?:'s| is) (?:the |your )?rewritten (?:script|version)[^:]*:?\s*\n*)/i,
  /^(?:Here(?:'s| is) (?:the |a )?(?:revised|updated|new) (?:script|version)[^:]*:?\s*\n*)/i,
  /^(?:I've (?:rewritten|updated|revised)[^:]*:?\s*\n*)/i,
  /^(?:Okay,? (?:here(?:'s| is)|I've)[^:]*:?\s*\n*)/i,
  /^(?:Sure[,!]? (?:here(?:'s| is)|I've)[^:]*:?\s*\n*)/i,
  /^(?:Absolutely[,!]? (?:here(?:'s| is)|I've)[^:]*:?\s*\n*)/i,
  /^(?:Of course[,!]? (?:here(?:'s| is)|I've)[^:]*:?\s*\n*)/i,
  /^(?:Great[,!]? (?:here(?:'s| is)|I've)[^:]*:?\s*\n*)/i,
];

const COMMENTARY: RegExp[] = [
  /\n+I (?:made the following|changed|adjusted|modified|shortened|tightened)[\s\S]*$/i,
  /\n+Key changes[\s\S]*$/i,
  /\n+Changes made[\s\S]*$/i,
  /\n+Changes include[\s\S]*$/i,
  /\n+This version[\s\S]*$/i,
  /\n+(?:Note:|Notes:|P\.?S\.?:)[\s\S]*$/i,
  /\n+Let me know[\s\S]*$/i,
  /\n+Feel free to[\s\S]*$/i,
  /\n+I've (?:made|kept|shortened|tightened)[\s\S]*$/i,
  /\n+The (?:main |key )?changes[\s\S]*$/i,
  /\n+Would you like[\s\S]*$/i,
];

function cleanLine(line: string): string {
  return line
    .replace(/^\s*[-–—•*]\s+/, "")
    .replace(/^\s*\d+[.)]\s+/, "")
    .replace(/^\s*\*\*(.+)\*\*\s*$/, "$1")
    .replace(/\*\*(.+?)\*\*/g, "$1")
    .replace(/\*(.+?)\*/g, "$1")
    .replace(/^#+\s+/, "")
    .trim();
}

/** The bare script of an answer: no preamble, no closing commentary, no list or Markdown marks. */
export function cleanRewriteOutput(text: string): string {
  let out = text.trim();
  for (const pattern of PREAMBLES) out = out.replace(pattern, "");
  for (const pattern of COMMENTARY) out = out.replace(pattern, "");
  return out
    .split("\n")
    .map(cleanLine)
    .filter((line) => line !== "")
    .join("\n")
    .trim();
}
