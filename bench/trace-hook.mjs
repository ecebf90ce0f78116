// Opt-in diagnostics for the page benchmarks: BENCH_TRACE=path.json writes the renderer's timeline,
// BENCH_PROFILE=path.cpuprofile a sampled JavaScript profile, and either one lists the /ipc calls
// with their times, between start() and stop().
import { writeFile } from "node:fs/promises";

export async function startTrace(page) {
  const traceFile = process.env.BENCH_TRACE;
  const profileFile = process.env.BENCH_PROFILE;
  if (!traceFile && !profileFile) return { stop: async () => {} };
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  let done;
  if (traceFile) {
    cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
    done = new Promise((resolve) => cdp.on("Tracing.tracingComplete", resolve));
    await cdp.send("Tracing.start", {
      transferMode: "ReportEvents",
      traceConfig: {
        includedCategories: ["devtools.timeline", "v8.execute", "blink.user_timing", "loading", "disabled-by-default-devtools.timeline", "blink", "v8"],
      },
    });
  }
  if (profileFile) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    await cdp.send("Profiler.start");
  }
  const t0 = performance.now();
  const calls = [];
  const onRequest = (req) => {
    if (!req.url().includes("/ipc/")) return;
    const entry = { start: performance.now() - t0, url: decodeURIComponent(new URL(req.url()).pathname), body: (req.postData() ?? "").slice(0, 160) };
    calls.push(entry);
    req.response().then(() => (entry.end = performance.now() - t0)).catch(() => {});
  };
  page.on("request", onRequest);
  return {
    stop: async () => {
      page.off("request", onRequest);
      for (const c of calls) console.log(`[trace] ${c.start.toFixed(0)}..${c.end?.toFixed(0)} ${c.url} ${c.body.replace(/\s+/g, " ")}`);
      if (profileFile) {
        const { profile } = await cdp.send("Profiler.stop");
        await writeFile(profileFile, JSON.stringify(profile));
      }
      if (traceFile) {
        await cdp.send("Tracing.end");
        await done;
        await writeFile(traceFile, JSON.stringify({ traceEvents: events }));
      }
      await cdp.detach();
    },
  };
}
