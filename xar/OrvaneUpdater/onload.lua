-- The updater's own small UI package: it runs the update as the real UI would, writes each
-- event as one line on standard output, and asks the updater to quit once the update has
-- ended, well or not (a failure is retried once by the updater itself before it shows).
local name, folder = ...
local updater = GetGlobalObject("OrvaneUpdater.MainDll.Obj")

local function say(text)
  io.stdout:write("OrvaneUpdater: " .. text .. "\n")
  io.stdout:flush()
end

updater:AttachEvent("update_progress", function(percentage) say("progress " .. percentage) end)
updater:AttachEvent("update_prompt", function(text) say("prompt " .. text) end)
updater:AttachEvent("update_failed", function(code)
  say("failed " .. code)
  updater:QuitUpdater()
end)
updater:AttachEvent("update_success", function()
  say("success")
  updater:QuitUpdater()
end)

say("package " .. name .. " running")
updater:StartUpdater()
