-- A module of the package, reached with require from the package's folder.
local M = {}

function M.Hello(who)
  return "hello, " .. who
end

return M
