import { AlertTriangle, Lightbulb, Sparkles } from "lucide-react";
import { useEffect, useState } from "react";
import {
  useCategories,
  useCategoryScriptStats,
  useDeleteSingleIdea,
  useLikeIdea,
  useLikedIdeas,
  useSaveSingleIdea,
  useSavedIdeas,
  useUpdateIdeaRewritten,
  type IdeaCard,
  type IdeaInput,
} from "../data";
import { useAuth } from "../shell/auth/AuthProvider";
import { useToast } from "../shell/toast/ToastProvider";
import { listPhase } from "../shell/widgets/listPhase";
import { CategorySelect } from "./CategorySelect";
import { IdeaCardView } from "./IdeaCardView";
import {
  generatedToast,
  IDEA_LANGUAGES,
  IDEATION_KEYS,
  ideaToScript,
  loadStoredIdeas,
  MIN_SCRIPTS_FOR_IDEAS,
  requestIdeas,
  storeIdeas,
} from "./ideation";
import { plural } from "./scriptText";
import { ListPlaceholder } from "./ListPlaceholder";
import { errorText } from "../platform";

type SubTab = "generate" | "saved";

function storedCategory(): number | null {
  const value = Number(localStorage.getItem(IDEATION_KEYS.category));
  return Number.isInteger(value) && value > 0 ? value : null;
}

/** New video ideas from a sample of a category's scripts, liked and saved ideas. */
export function IdeationLabTab({ onWriteScript }: { onWriteScript: (text: string, categoryId: number) => void }) {
  const { showToast } = useToast();
  const { session, user } = useAuth();
  const token = session?.access_token ?? "";
  const userId = user?.id ?? null;
  const [categoryId, setCategoryId] = useState<number | null>(storedCategory);
  const [language, setLanguage] = useState(() => localStorage.getItem(IDEATION_KEYS.language) || "English");
  const [subTab, setSubTab] = useState<SubTab>(() => (localStorage.getItem(IDEATION_KEYS.tab) === "saved" ? "saved" : "generate"));
  const [ideas, setIdeas] = useState<IdeaCard[]>(() => loadStoredIdeas());
  const [generating, setGenerating] = useState(false);
  const categories = useCategories().data ?? [];
  const stats = useCategoryScriptStats(categoryId).data;
  const savedQuery = useSavedIdeas();
  const saved = savedQuery.data ?? [];
  const savedPhase = listPhase(savedQuery.data, savedQuery.isLoading);
  const liked = useLikedIdeas(userId, categoryId);
  const likeIdea = useLikeIdea();
  const saveIdea = useSaveSingleIdea();
  const deleteIdea = useDeleteSingleIdea();
  const markRewritten = useUpdateIdeaRewritten();

  useEffect(() => {
    if (categoryId) localStorage.setItem(IDEATION_KEYS.category, String(categoryId));
    else localStorage.removeItem(IDEATION_KEYS.category);
  }, [categoryId]);
  useEffect(() => localStorage.setItem(IDEATION_KEYS.language, language), [language]);
  useEffect(() => localStorage.setItem(IDEATION_KEYS.tab, subTab), [subTab]);

  const replaceIdeas = (next: IdeaCard[]) => {
    setIdeas(next);
    storeIdeas(next);
  };

  const chooseCategory = (id: number | null) => {
    setCategoryId(id);
    replaceIdeas([]);
  };

  const generate = async () => {
    if (!categoryId) return;
    if (!token) {
      showToast("Please sign in to use this feature", "error");
      return;
    }
    setGenerating(true);
    try {
      const likedNow = userId ? ((await liked.refetch()).data ?? []) : [];
      const answer = await requestIdeas({
        token,
        categoryId,
        categoryName: categories.find((c) => c.id === categoryId)?.name ?? "Unknown",
        language,
        liked: likedNow,
      });
      replaceIdeas(answer);
      showToast(generatedToast(answer.length), "success");
    } catch (err) {
      showToast(`Error: ${errorText(err, "Failed to generate ideas")}`, "error");
    } finally {
      setGenerating(false);
    }
  };

  const like = async (idea: IdeaInput) => {
    if (!categoryId || !userId) {
      showToast("Please sign in to like ideas", "error");
      return;
    }
    try {
      await likeIdea.mutateAsync({ userId, categoryId, idea });
      showToast("Idea liked! AI will learn from your preferences", "success");
    } catch (err) {
      showToast(`Error: ${errorText(err, "Failed to like idea")}`, "error");
    }
  };

  const save = async (idea: IdeaInput, position: number) => {
    if (!categoryId) return;
    try {
      await saveIdea.mutateAsync({ categoryId, idea, language });
      replaceIdeas(ideas.filter((_, i) => i !== position));
      showToast("Idea saved!", "success");
    } catch (err) {
      showToast(`Error: ${errorText(err, "Failed to save idea")}`, "error");
    }
  };

  const remove = async (id: number) => {
    try {
      await deleteIdea.mutateAsync(id);
      showToast("Idea deleted", "success");
    } catch (err) {
      showToast(`Error: ${errorText(err, "Failed to delete idea")}`, "error");
    }
  };

  const toggleRewritten = async (id: number, rewritten: boolean) => {
    try {
      await markRewritten.mutateAsync({ ideaId: id, rewritten: !rewritten });
      showToast(rewritten ? "Unmarked as rewritten" : "Marked as rewritten", "success");
    } catch (err) {
      showToast(`Error: ${errorText(err, "Failed to update")}`, "error");
    }
  };

  // A saved idea is written into the tab's selected category, not its own.
  const write = (idea: IdeaInput) => {
    if (categoryId) onWriteScript(ideaToScript(idea), categoryId);
  };

  const scriptCount = stats?.script_count ?? 0;
  return (
    <div className="ideation-tab">
      <div className="qs-segmented" role="tablist">
        <button role="tab" aria-selected={subTab === "generate"} className={subTab === "generate" ? "active" : ""} onClick={() => setSubTab("generate")}>
          Generate
        </button>
        <button role="tab" aria-selected={subTab === "saved"} className={subTab === "saved" ? "active" : ""} onClick={() => setSubTab("saved")}>
          Saved
          {saved.length > 0 && <span className="scripts-badge">{saved.length}</span>}
        </button>
      </div>
      {subTab === "generate" ? (
        <>
          <div className="ideation-controls qs-card">
            <CategorySelect categories={categories} value={categoryId} onChange={chooseCategory} />
            <label className="field">
              <span>Language</span>
              <select className="input" value={language} onChange={(e) => setLanguage(e.target.value)}>
                {IDEA_LANGUAGES.map((l) => (
                  <option key={l} value={l}>
                    {l}
                  </option>
                ))}
              </select>
            </label>
            <button className="btn btn--primary" disabled={!categoryId || !token || generating} onClick={() => void generate()}>
              {generating ? (
                <>
                  <span className="qv-spinner" aria-hidden="true" /> Generating...
                </>
              ) : (
                <>
                  <Sparkles size={15} /> Generate Ideas
                </>
              )}
            </button>
          </div>
          {categoryId && stats && scriptCount < MIN_SCRIPTS_FOR_IDEAS && (
            <div className="qs-warning">
              <AlertTriangle size={15} />
              This category has only {plural(scriptCount, "script")}. Scrape at least 10 scripts to improve idea quality.
            </div>
          )}
          {!categoryId ? (
            <div className="scripts-empty">
              <Lightbulb size={32} />
              <p>Select a category to generate ideas</p>
            </div>
          ) : ideas.length === 0 ? (
            <div className="scripts-empty">
              <Lightbulb size={32} />
              <p>Click "Generate Ideas" to create 8 video concepts</p>
            </div>
          ) : (
            <div className="idea-grid">
              {ideas.map((idea, i) => (
                <IdeaCardView
                  key={`${i}-${idea.title}`}
                  idea={idea}
                  actions={{ like: () => void like(idea), save: () => void save(idea, i), write: () => write(idea) }}
                />
              ))}
            </div>
          )}
        </>
      ) : savedPhase === "loading" ? (
        <ListPlaceholder count={4} className="idea-grid" />
      ) : savedPhase === "empty" ? (
        <div className="scripts-empty">
          <Lightbulb size={32} />
          <h3>No saved ideas yet</h3>
          <p>Generate ideas and save the ones you like</p>
        </div>
      ) : (
        <div className="idea-grid">
          {saved.map((idea) => (
            <IdeaCardView
              key={idea.id}
              idea={idea}
              saved={idea}
              actions={{
                write: () => write(idea as IdeaInput),
                remove: () => void remove(idea.id),
                toggleRewritten: () => void toggleRewritten(idea.id, idea.rewritten),
              }}
            />
          ))}
        </div>
      )}
    </div>
  );
}
