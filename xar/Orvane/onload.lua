-- The client's own small UI package: it shows the program is alive. It says which objects
-- the client offers, writes one line to standard output, and ends the client through
-- OrvaneExit, whose line reaches the client's log.
local name, folder = ...

local objects = {
  "Orvane.MainDll.Obj", "OrVane.OvTray.Factory", "Orvane.Sqlite.Obj", "Orvane.OvLogin.Obj",
  "Orvane.XSettings.Obj", "Orvane.Helper.Obj", "Orvane.OvNotice.Obj", "Orvane.File.Obj",
  "Orvane.OvJson.Obj", "Orvane.Chat.Obj", "Orvane.Picture.Obj", "Orvane.Http.Client.Factory",
  "Orvane.RemoteAssist.Obj", "Orvane.Audio.Obj",
}
local present = {}
for _, object in ipairs(objects) do
  if GetGlobalObject(object) ~= nil then
    present[#present + 1] = object
  end
end

local json = JsonObj()
print("Orvane: package " .. name .. " running; objects " .. json.encode(present))
io.stdout:flush()

OrvaneExit()
