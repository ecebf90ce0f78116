import type { Element, ElementContent, Root } from "hast";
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

const HEADING_CLASS = "chat-md-heading";

const isLineBreak = (node: ElementContent | undefined, side: "before" | "after"): boolean => {
  if (!node) return true;
  if (node.type === "element") return node.tagName === "br";
  if (node.type !== "text") return false;
  return side === "before" ? /\n[ \t]*$/.test(node.value) : /^[ \t]*\n/.test(node.value);
};

/**
 * Bold text that stands on a line of its own (a reply's "**1. Name**" above its description) is set
 * as a small heading line; bold inside a sentence stays in the sentence.
 */
function markHeadingLines() {
  const visit = (parent: Root | Element) => {
    parent.children.forEach((child, i) => {
      if (child.type !== "element") return;
      const siblings = parent.children as ElementContent[];
      if (child.tagName === "strong" && isLineBreak(siblings[i - 1], "before") && isLineBreak(siblings[i + 1], "after")) {
        child.properties.className = [HEADING_CLASS];
      }
      visit(child);
    });
  };
  return visit;
}

const rehypePlugins = [markHeadingLines];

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
      <Markdown skipHtml urlTransform={defaultUrlTransform} components={components} rehypePlugins={rehypePlugins}>
        {text}
      </Markdown>
    </div>
  );
}
