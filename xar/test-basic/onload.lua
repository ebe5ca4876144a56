-- A small package for the engine's own tests: it loads a module of its own, reaches a
-- global object by name, attaches a listener to it and uses the JSON module.
local name, folder = ...
local greeting = require("scripts.greeting")

TestBasic = {
  name = name,
  folder = folder,
  greeting = greeting.Hello("package"),
}

local probe = GetGlobalObject("Test.Probe.Obj")
if probe ~= nil then
  TestBasic.sum = probe:Add(2, 3)
  probe:OnEvent("Ping", function(text, count)
    TestBasic.pinged = text .. ":" .. count
  end)
end

local json = JsonObj()
TestBasic.json = json.encode({ package = name })
