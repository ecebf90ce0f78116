import { useQueryClient } from "@tanstack/react-query";
import { Archive, RotateCcw, Trash2 } from "lucide-react";
import { invalidateKeys, queryKeys, useDeleteScriptJob, useUnarchiveScriptJob, type ScriptJobRow } from "../data";
import { useToast } from "../shell/toast/ToastProvider";
import { listPhase } from "../shell/widgets/listPhase";
import { shortDateWithYear } from "./scriptText";
import { ListPlaceholder } from "./ListPlaceholder";

/** Archived scrape batches, newest first, with Restore and a Delete that does not ask. */
export function ArchiveView({ jobs, loading, reload }: { jobs: ScriptJobRow[] | undefined; loading: boolean; reload: () => void }) {
  const { showToast } = useToast();
  const client = useQueryClient();
  const unarchive = useUnarchiveScriptJob();
  const remove = useDeleteScriptJob();

  const restore = async (job: ScriptJobRow) => {
    try {
      await unarchive.mutateAsync(job.id);
      showToast(`Restored scripts from ${job.channel_name}`, "success");
      // the restored scripts show in the library at once
      void invalidateKeys(client, [
        queryKeys.categoriesWithScripts,
        queryKeys.scriptsByCategoryAll,
        queryKeys.categoryScriptStatsAll,
        queryKeys.pipelineStats,
        queryKeys.categoriesWithUnrewrittenScripts,
      ]);
    } catch (err) {
      console.error("Failed to restore scripts:", err);
    }
    reload();
  };

  const destroy = async (job: ScriptJobRow) => {
    try {
      await remove.mutateAsync(job.id);
      showToast("Scripts permanently deleted", "success");
    } catch (err) {
      console.error("Failed to delete scripts:", err);
    }
    reload();
  };

  const phase = listPhase(jobs, loading);
  if (phase === "loading") {
    return (
      <ListPlaceholder className="scripts-archive" />
    );
  }
  if (phase === "empty" || !jobs) {
    return (
      <div className="scripts-empty">
        <Archive size={32} />
        <h3>No archived scripts</h3>
        <p>Archived scripts will appear here</p>
      </div>
    );
  }
  return (
    <div className="scripts-archive">
      <div className="scripts-archive__banner">
        <Archive size={15} /> Viewing archived scripts
      </div>
      {jobs.map((job) => (
        <div key={job.id} className="scripts-archive__row" data-testid="archived-job">
          <div>
            <div className="scripts-archive__name">{job.channel_name}</div>
            <div className="qs-muted qs-small">
              {job.script_count ?? 0} scripts · {shortDateWithYear(job.created_at)}
            </div>
          </div>
          <div className="scripts-archive__actions">
            <button className="btn btn--outline" onClick={() => void restore(job)}>
              <RotateCcw size={14} /> Restore
            </button>
            <button className="btn btn--ghost qs-danger" onClick={() => void destroy(job)}>
              <Trash2 size={14} /> Delete
            </button>
          </div>
        </div>
      ))}
    </div>
  );
}
