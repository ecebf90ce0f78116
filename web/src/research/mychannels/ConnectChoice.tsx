const SEARCH_NOTE = "Adding via search shows limited data (no revenue or detailed analytics)";
const OAUTH_NOTE = "OAuth gives access to revenue, watch time, traffic sources, and more";

/** The note on adding by search, and the way to connect with Google instead. */
export function ConnectChoice({ onConnect }: { onConnect: () => void }) {
  return (
    <>
      <p className="qr-muted qr-small">{SEARCH_NOTE}</p>
      <div className="mc-or">
        <span>or</span>
      </div>
      <button type="button" className="btn btn--outline btn--block" onClick={onConnect}>
        Connect with Google for full analytics
      </button>
      <p className="qr-muted qr-small">{OAUTH_NOTE}</p>
    </>
  );
}
