import type { MouseEvent } from "react";
import Markdown, { defaultUrlTransform, type Components } from "react-markdown";
import { opener } from "../platform/plugins/opener";
import { isOpenableLink } from "./chatLogic";

/** Opens a reply's link in the system browser, and only when it is a web address. */
function openLink(event: MouseEvent<HTMLAnchorElement>, href: string | undefined) {
  event.preventDefault();
  if (!isOpenableLink(href)) {
    console.warn("[assistant] refused to open a link that is not a web address");
    return;
  }
  opener.openUrl(href).catch((err) => console.error("Failed to open link:", err));
}

const components: Components = {
  a: ({ href, children }) => (
    <a href={isOpenableLink(href) ? href : undefined} onClick={(e) => openLink(e, href)} rel="noreferrer">
      {children}
    </a>
  ),
  // Pictures from a reply are not loaded: their text stands in for them.
  img: ({ alt }) => <span className="chat-md-image">{alt}</span>,
};

/** An assistant reply as Markdown. Raw HTML in the reply is dropped, never rendered. */
export function AssistantMarkdown({ text }: { text: string }) {
  return (
    <div className="chat-md">
      <Markdown skipHtml urlTransform={defaultUrlTransform} components={components}>
        {text}
      </Markdown>
    </div>
  );
}
