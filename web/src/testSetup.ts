import { configure } from "@testing-library/dom";

// A test waits for the state it needs, within a generous bound: on a busy machine (two busy
// processes per core) a file's first render, a module's first import or a short animation can
// take seconds.
configure({ asyncUtilTimeout: 15_000 });
