import { createContext, useContext } from "react";

/**
 * Whether the page's avatar map holds what the avatar cache holds (it was read by a load of this visit
 * and follows what is stored since): its avatars then take a missing entry as the cache's answer.
 */
export const AvatarsChecked = createContext(false);

export const useAvatarsChecked = () => useContext(AvatarsChecked);
