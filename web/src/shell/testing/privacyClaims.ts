/** Claims no privacy text may make: several features send scripts and channel data to outside services. */
export const FALSE_PRIVACY_CLAIMS = [
  "does not send any of your research data",
  "to external servers",
  "never shared with third parties",
  "All your data is stored locally",
  "Everything is stored locally",
  "EXACTLY this and nothing more",
  "under any circumstances",
];
