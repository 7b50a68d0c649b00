-- What the library tests compare: every result of a call as one line of text.
-- Numbers are rounded to four decimals so that float noise does not show; tables
-- are written {a, b, c} and light userdata by the name the test gave it.

names = names or {}

local function number(n)
  local text = string.format("%.4f", n):gsub("0+$", ""):gsub("%.$", "")
  if text == "-0" then text = "0" end
  return text
end

local function value(v)
  local kind = type(v)
  if kind == "number" then return number(v) end
  if kind == "table" then
    local parts = {}
    for i = 1, #v do parts[i] = value(v[i]) end
    return "{" .. table.concat(parts, ", ") .. "}"
  end
  if kind == "userdata" then return names[v] or "userdata" end
  if kind == "string" then return "'" .. v .. "'" end
  return tostring(v)
end

function show(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = value((select(i, ...))) end
  return table.concat(parts, " ")
end
