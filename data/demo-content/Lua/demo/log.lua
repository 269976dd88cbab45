-- One prefix for every demo line, so they stand out in the client's log.
return function(text) Engine.Debug.Log("demo: " .. text) end
