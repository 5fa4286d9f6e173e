-- The load tool's side of a load run. Each bot types "/loadspawn X Y" once it has joined and
-- is spawned on that spot of the tool's grid, where it sees the neighbours the tool placed
-- around it. "/loadelements N" creates N objects far from everyone, so that the server's memory
-- per element can be read off its resident size.

local farAway = 100000

addCommandHandler("loadspawn", function(command, parameters, client)
	local x, y = string.match(parameters or "", "^(%-?[%d.]+) (%-?[%d.]+)$")
	if client and x then
		spawnPlayer(client, {tonumber(x), tonumber(y), 0})
	end
end)

addCommandHandler("loadelements", function(command, parameters)
	local count = math.tointeger(tonumber(parameters or "")) or 0
	for i = 1, count do
		game.createObject(1337, {farAway + i, farAway, 0})
	end
	print("loadelements: " .. count .. " objects")
end)

-- The soak run checks that reliable messages arrive: every "loadecho" event comes back to the
-- client that sent it, with the same values.
addNetworkHandler("loadecho", function(client, ...)
	triggerNetworkEvent("loadecho", client, ...)
end)
