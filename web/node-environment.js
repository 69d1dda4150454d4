// Test programs under node see the environment ctest gives them, as they would natively.
Module["preRun"] = (Module["preRun"] || []).concat(function () {
  Object.assign(ENV, process.env);
});
