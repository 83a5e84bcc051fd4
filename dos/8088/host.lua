-- The host side of the 8088 test leg, run by MAME's -autoboot_script: it
-- loads one .COM program for rom.asm and serves its INT 21h calls from host
-- files, through the mailbox the stand-in ROM fills. run-8088 sets it up by
-- the environment (E88_*); the result file it writes is what counts, not
-- MAME's status.
--
-- This is not DOS. It serves the calls DOS 2.0 has that the DOS editions
-- make, with DOS's error codes; any other call ends the run as an error, so a
-- program that needs more is seen, not answered with something made up.

local cpu = manager.machine.devices[":maincpu"]
local mem = cpu.spaces["program"]

local MB = 0x500
local MB_AX, MB_BX, MB_CX, MB_DX = MB + 0x00, MB + 0x02, MB + 0x04, MB + 0x06
local MB_SI, MB_DI, MB_BP, MB_DS, MB_ES = MB + 0x08, MB + 0x0A, MB + 0x0C, MB + 0x0E, MB + 0x10
local MB_CF, MB_KIND, MB_IP, MB_CS = MB + 0x12, MB + 0x14, MB + 0x16, MB + 0x18
local MB_SP, MB_SS = MB + 0x1A, MB + 0x1C
local MB_BELL, MB_DONE = MB + 0x1E, MB + 0x1F
local MB_START = MB + 0x20 -- the registers the program starts with

local env = os.getenv
local result_path = assert(env("E88_RESULT"), "E88_RESULT not set")

local function write_result(text)
    local f = io.open(result_path, "wb")
    if f then
        f:write(text)
        f:close()
    end
end

-- ---- Memory ------------------------------------------------------------------

local function linear(seg, off) return (seg * 16 + off) & 0xFFFFF end
local function rd8(a) return mem:read_u8(a) end
local function rd16(a) return mem:read_u8(a) | (mem:read_u8(a + 1) << 8) end
local function wr8(a, v) mem:write_u8(a, v & 0xFF) end
local function wr16(a, v)
    mem:write_u8(a, v & 0xFF)
    mem:write_u8(a + 1, (v >> 8) & 0xFF)
end
-- Bytes at SEG:OFF, the offset wrapping in its segment as the 8088's does.
local function read_bytes(seg, off, n)
    if n == 0 then return "" end
    if off + n <= 0x10000 then
        local a = linear(seg, off)
        if a + n <= 0x100000 then return mem:read_range(a, a + n - 1, 8) end
    end
    local t = {}
    for i = 0, n - 1 do t[#t + 1] = string.char(rd8(linear(seg, (off + i) & 0xFFFF))) end
    return table.concat(t)
end
local function write_bytes(seg, off, s)
    for i = 1, #s do wr8(linear(seg, (off + i - 1) & 0xFFFF), s:byte(i)) end
end
local function read_asciiz(seg, off)
    local t = {}
    for i = 0, 127 do
        local c = rd8(linear(seg, (off + i) & 0xFFFF))
        if c == 0 then return table.concat(t) end
        t[#t + 1] = string.char(c)
    end
    return nil -- no end within 128 bytes: DOS would take garbage; call it an error
end

-- A fixed generator, so that a run is the same each time for the same seed.
local seed = tonumber(env("E88_SEED") or "") or 0x5EED
local function junk()
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    return seed >> 8
end

-- ---- Drives and names ----------------------------------------------------

-- C: is the working folder; E88_DRIVES adds others, "D=/dir:free;A=/dir".
local drives = { C = { dir = assert(env("E88_DIR"), "E88_DIR not set") } }
for letter, dir, free in (env("E88_DRIVES") or ""):gmatch("(%a)=([^;:]+):?(%d*)") do
    drives[letter:upper()] = { dir = dir, free = tonumber(free) }
end
local current_drive = "C"
local devices = { CON = true, NUL = true, AUX = true, PRN = true, CLOCK = true,
                  LPT1 = true, LPT2 = true, COM1 = true, COM2 = true }
local bad_chars = '[%c "%*%+,/:;<=>%?%[%]|\\]'

local function exists(path)
    local f = io.open(path, "rb")
    if f then f:close() return true end
    return false
end
-- A folder: opens, but cannot be read (Linux).
local function is_dir(path)
    local f = io.open(path, "rb")
    if not f then return false end
    local ok, _, code = f:read(0)
    f:close()
    return ok == nil and code == 21
end

-- A DOS name to a host path: the drive, the folders from the root, each part
-- in capitals and cut to 8.3 as DOS 2 cuts it. Returns path, drive, device
-- name, or nil and DOS's error code (3: path not found, 15: invalid drive).
local function host_name(name)
    local letter = current_drive
    local rest = name
    if name:match("^%a:") then
        letter = name:sub(1, 1):upper()
        rest = name:sub(3)
    end
    local drive = drives[letter]
    if not drive then return nil, 15 end
    local parts = {}
    local absolute = rest:match("^[\\/]") ~= nil
    local pieces = {}
    for piece in rest:gmatch("[^\\/]+") do pieces[#pieces + 1] = piece end
    if rest == "" or rest:match("[\\/]$") then return nil, 3 end
    local _ = absolute -- the current folder is the root on every drive
    for i, piece in ipairs(pieces) do
        if piece == "." then
            if i == #pieces then return nil, 3 end
        elseif piece == ".." then
            if #parts == 0 or i == #pieces then return nil, 3 end
            parts[#parts] = nil
        else
            local base, ext = piece:match("^([^.]*)%.?([^.]*)$")
            if not base or base == "" then return nil, 3 end
            if (base .. ext):find(bad_chars) then return nil, 3 end
            base, ext = base:sub(1, 8):upper(), ext:sub(1, 3):upper()
            if devices[base] then return nil, nil, base end
            parts[#parts + 1] = ext ~= "" and base .. "." .. ext or base
            -- every folder on the way must be there, a .. after it or not
            if i < #pieces and not is_dir(drive.dir .. "/" .. table.concat(parts, "/")) then
                return nil, 3
            end
        end
    end
    return drive.dir .. "/" .. table.concat(parts, "/"), drive, nil,
           letter .. ":/" .. table.concat(parts, "/")
end

-- ---- Handles -------------------------------------------------------------

-- An open: its position, mode and whether a write through it changed the file,
-- shared by the handles 45h and 46h make from it. Every open of one host file
-- goes through one host record, one Lua file and one size, so that what one
-- handle writes the next read through another sees at once, as in DOS.
-- A device: reads from a host file or nothing, writes to one or nowhere.
local hosts = {}
local handles = {}

local function device(kind, input, output)
    return { device = kind, input = input, output = output, refs = 0 }
end
local screen = assert(io.open(assert(env("E88_SCREEN"), "E88_SCREEN not set"), "wb"))
local console_in = env("E88_CONSOLE") and assert(io.open(env("E88_CONSOLE"), "rb"))
local con = device("CON", console_in, screen)
-- The drive whose folder holds a host path, whatever the route to the file.
local function drive_of(path)
    for _, d in pairs(drives) do
        if path:sub(1, #d.dir + 1) == d.dir .. "/" then return d end
    end
    return drives.C
end
-- The record of a host file, opened for writing if need be; made anew (cut to
-- nothing) if create. Returns the record, or nil and the host's message.
local function host_file(path, writable, create)
    local rec = hosts[path]
    local mode = create and "w+b" or (writable and "r+b" or "rb")
    if rec and not create and (rec.writable or not writable) then return rec end
    local f, err = io.open(path, mode)
    if not f then return nil, err end
    if rec then
        rec.f:close()
    else
        rec = { path = path, drive = drive_of(path), opens = 0 }
        hosts[path] = rec
    end
    rec.f, rec.writable, rec.size = f, create or writable, f:seek("end")
    return rec
end
local function open_host_file(path, writable, create)
    local rec, err = host_file(path, writable, create)
    if not rec then return nil, err end
    rec.opens = rec.opens + 1
    return { host = rec, path = path, pos = 0, drive = rec.drive, written = false, refs = 0 }
end
local function bind(h, file)
    file.refs = file.refs + 1
    handles[h] = file
end
if env("E88_STDIN") then
    bind(0, assert(open_host_file(env("E88_STDIN"), false, false)))
else
    bind(0, con)
end
if env("E88_STDOUT") then
    -- as COMMAND.COM opens a > file, made anew, or a >> file, at its end
    local appended = env("E88_APPEND") == "1"
    local file = assert(open_host_file(env("E88_STDOUT"), true, not appended))
    if appended then file.pos = file.host.size end
    bind(1, file)
else
    bind(1, con)
end
bind(2, con)
bind(3, device("AUX"))
bind(4, device("PRN"))

local function free_handle()
    for h = 0, 19 do if not handles[h] then return h end end
    return nil
end
local function release(h)
    local file = handles[h]
    handles[h] = nil
    file.refs = file.refs - 1
    local rec = file.host
    if file.refs > 0 or not rec then return true end
    rec.opens = rec.opens - 1
    if rec.opens > 0 then return true end
    hosts[rec.path] = nil
    return rec.f:close() and true or false
end

-- The size a drive's files take, for a drive with a fixed free space.
local function grow(file, new_size)
    local drive = file.drive
    local size = file.host.size
    if drive and drive.free and new_size > size then
        local room = drive.free
        if new_size - size > room then new_size = size + room end
        drive.free = room - (new_size - size)
    end
    return new_size
end

local function file_read(file, n)
    if file.device then
        if file.device == "CON" and file.input then
            -- the console gives a line at a time
            local line = file.input:read("L")
            if not line then return "" end
            if #line > n then
                file.input:seek("cur", n - #line)
                line = line:sub(1, n)
            end
            return line
        end
        return ""
    end
    file.host.f:seek("set", file.pos)
    local data = file.host.f:read(n) or ""
    file.pos = file.pos + #data
    return data
end

-- Lua cannot cut a file: what stays is written anew.
local function truncate(file)
    local rec = file.host
    rec.f:seek("set", 0)
    local keep = rec.f:read(file.pos) or ""
    rec.f:close()
    rec.f = assert(io.open(rec.path, "w+b"))
    rec.writable = true
    assert(rec.f:write(keep))
    if rec.drive.free then rec.drive.free = rec.drive.free + (rec.size - file.pos) end
    rec.size = file.pos
end

local function file_write(file, data)
    if file.device then
        if file.output then assert(file.output:write(data)) end
        return #data
    end
    if #data == 0 then
        if file.pos < file.host.size then truncate(file) end
        file.written = true
        return 0
    end
    local rec = file.host
    local new_end = grow(file, math.max(rec.size, file.pos + #data))
    local n = math.min(#data, math.max(0, new_end - file.pos))
    if n > 0 then
        rec.f:seek("set", file.pos)
        assert(rec.f:write(data:sub(1, n)))
        file.pos = file.pos + n
        if file.pos > rec.size then rec.size = file.pos end
        file.written = true
    end
    return n
end

-- ---- The calls -----------------------------------------------------------

local r = {}
local function load_regs()
    r.ax, r.bx, r.cx, r.dx = rd16(MB_AX), rd16(MB_BX), rd16(MB_CX), rd16(MB_DX)
    r.si, r.di, r.bp, r.ds, r.es = rd16(MB_SI), rd16(MB_DI), rd16(MB_BP), rd16(MB_DS), rd16(MB_ES)
    r.ah, r.al, r.dl = r.ax >> 8, r.ax & 0xFF, r.dx & 0xFF
    r.cf = 0
end
local function store_regs()
    for i, k in ipairs({ "ax", "bx", "cx", "dx", "si", "di", "bp", "ds", "es" }) do
        wr16(MB + 2 * (i - 1), r[k])
    end
    wr16(MB_CF, r.cf)
    wr16(MB_KIND, 0)
end
local function fail(code)
    r.ax = code
    r.cf = 1
end
local function set_al(v) r.ax = (r.ax & 0xFF00) | (v & 0xFF) end

local dos_major, dos_minor = (env("E88_DOS") or "2.0"):match("^(%d+)%.(%d+)$")
dos_major, dos_minor = tonumber(dos_major) or 2, tonumber(dos_minor) or 0

local psp, mem_top, arena -- the program's segment, the end of memory, the next free paragraph
local start_time

local trace = env("E88_TRACE") and io.open(env("E88_TRACE"), "wb")
local finished = false

local function finish(text)
    if finished then return end
    finished = true
    local elapsed = manager.machine.time:as_double() - (start_time or 0)
    local ok = true
    for h = 0, 19 do
        if handles[h] and not release(h) then ok = false end
    end
    if not screen:close() then ok = false end
    if notes and not notes:close() then ok = false end
    if not ok then text = "error: a host file could not be closed\n" end
    write_result(text .. string.format("seconds %.6f\n", elapsed))
    if trace then trace:close() end
    manager.machine:exit()
end

local function handle_file(h)
    local file = handles[h]
    if not file then fail(6) end
    return file
end

local serve = {}
serve[0x02] = function()
    file_write(handles[1] or con, string.char(r.dl))
end
serve[0x09] = function()
    local t = {}
    for i = 0, 0xFFFF do
        local c = rd8(linear(r.ds, (r.dx + i) & 0xFFFF))
        if c == 36 then break end
        t[#t + 1] = string.char(c)
    end
    file_write(handles[1] or con, table.concat(t))
end
serve[0x0B] = function() -- input status: a character is ready unless at the end
    local file = handles[0]
    local ready = false
    if file and not file.device then ready = file.pos < file.host.size end
    set_al(ready and 0xFF or 0)
end
serve[0x19] = function() set_al(current_drive:byte() - 65) end
serve[0x25] = function() wr16(r.al * 4, r.dx) wr16(r.al * 4 + 2, r.ds) end
serve[0x30] = function()
    r.ax = dos_major | (dos_minor << 8)
    r.bx, r.cx = 0, 0
end
serve[0x35] = function() r.bx, r.es = rd16(r.al * 4), rd16(r.al * 4 + 2) end
local function name_arg()
    local name = read_asciiz(r.ds, r.dx)
    if not name or name == "" then return nil, 3 end
    return host_name(name)
end
local function open_common(create)
    local h = free_handle()
    local path, drive, dev = name_arg()
    if dev then
        if not h then return fail(4) end
        if dev == "CON" then bind(h, con) elseif dev == "NUL" then bind(h, device("NUL"))
        else return fail(5) end
        r.ax = h
        return
    end
    if not path then return fail(drive == 15 and 3 or drive) end
    if is_dir(path) then return fail(create and 5 or 2) end
    if not create and not exists(path) then return fail(2) end
    if not h then return fail(4) end
    local mode = r.al & 7
    if not create and mode > 2 then return fail(12) end
    local old_size = 0
    if create and exists(path) then
        local old = io.open(path, "rb")
        old_size = old:seek("end")
        old:close()
    end
    local file = open_host_file(path, create or mode ~= 0, create)
    if not file then return fail(create and 3 or 5) end
    if create and drive.free then
        -- a file made anew gives back what it held
        drive.free = drive.free + old_size
    end
    file.mode = create and 2 or mode
    bind(h, file)
    r.ax = h
end
serve[0x3C] = function() open_common(true) end
serve[0x3D] = function() open_common(false) end
serve[0x3E] = function()
    if not handles[r.bx] then return fail(6) end
    if not release(r.bx) then return fail(5) end
end
serve[0x3F] = function()
    local file = handle_file(r.bx)
    if not file then return end
    if file.mode == 1 then return fail(5) end
    local data = file_read(file, r.cx)
    write_bytes(r.ds, r.dx, data)
    r.ax = #data
end
serve[0x40] = function()
    local file = handle_file(r.bx)
    if not file then return end
    if file.mode == 0 then return fail(5) end
    r.ax = file_write(file, read_bytes(r.ds, r.dx, r.cx))
end
serve[0x41] = function()
    local path = name_arg()
    if not path or not exists(path) or is_dir(path) then return fail(2) end
    if not os.remove(path) then fail(5) end
end
serve[0x42] = function()
    local file = handle_file(r.bx)
    if not file then return end
    local offset = (r.cx << 16) | r.dx
    if file.device then offset = 0
    elseif r.al == 1 then offset = file.pos + offset
    elseif r.al == 2 then offset = file.host.size + offset
    elseif r.al ~= 0 then return fail(1) end
    offset = offset & 0xFFFFFFFF
    if not file.device then file.pos = offset end
    r.ax, r.dx = offset & 0xFFFF, offset >> 16
end
serve[0x43] = function()
    local path, drive, dev = name_arg()
    if dev then return fail(2) end
    if not path then return fail(drive == 15 and 3 or drive) end
    if r.al == 0 then
        if is_dir(path) then r.cx = 0x10
        elseif exists(path) then r.cx = 0x20
        else fail(2) end
    elseif r.al ~= 1 then fail(1) end
end
serve[0x44] = function()
    local file = handle_file(r.bx)
    if not file then return end
    if r.al == 0 then
        if file.device then
            local bits = { CON = 0x80D3, NUL = 0x8084 }
            r.dx = bits[file.device] or 0x80C0
        else
            r.dx = file.written and 0 or 0x40
            for letter, d in pairs(drives) do
                if d == file.drive then r.dx = r.dx | (letter:byte() - 65) end
            end
        end
        set_al(r.dx)
    elseif r.al == 1 then
        if not file.device then fail(1) end
    else
        fail(1)
    end
end
serve[0x45] = function()
    local file = handle_file(r.bx)
    if not file then return end
    local h = free_handle()
    if not h then return fail(4) end
    bind(h, file)
    r.ax = h
end
serve[0x46] = function()
    local file = handle_file(r.bx)
    if not file then return end
    if r.cx > 19 then return fail(6) end
    if handles[r.cx] then release(r.cx) end
    bind(r.cx, file)
end
serve[0x47] = function()
    local letter = r.dl == 0 and current_drive or string.char(64 + r.dl)
    if not drives[letter] then return fail(15) end
    wr8(linear(r.ds, r.si), 0) -- every drive is at its root
end
serve[0x48] = function()
    local top = arena + r.bx
    if top > mem_top then
        r.bx = mem_top - arena
        return fail(8)
    end
    r.ax = arena
    arena = top
end
serve[0x49] = function() end
serve[0x4A] = function()
    if r.es ~= psp then return fail(9) end
    if psp + r.bx > mem_top then
        r.bx = mem_top - psp
        return fail(8)
    end
    arena = psp + r.bx
end
-- A file's date and time: what a program set, or one of its own for each file
-- (12/26/2026, at a time from its name), so that two files seldom share them.
local stamps = {}
serve[0x57] = function()
    local file = handle_file(r.bx)
    if not file then return end
    if file.device then return fail(1) end
    if r.al == 0 then
        local stamp = stamps[file.path]
        if not stamp then
            local h = 0
            for i = 1, #file.path do h = (h * 31 + file.path:byte(i)) % 43200 end
            stamp = { ((h // 1800) << 11) | (((h // 30) % 60) << 5) | (h % 30),
                      (46 << 9) | (12 << 5) | 26 }
        end
        r.cx, r.dx = stamp[1], stamp[2]
    elseif r.al == 1 then
        stamps[file.path] = { r.cx, r.dx }
    else
        fail(1)
    end
end

-- The last function of each version; the calls the harness serves past DOS 2's
-- only where the version has them.
local last_function = 0x57
if dos_major == 3 and dos_minor < 30 then last_function = 0x62
elseif dos_major >= 3 then last_function = 0x68 end
if last_function >= 0x60 then
    serve[0x60] = function()
        local name = read_asciiz(r.ds, r.si)
        local path, drive, dev, full = nil, 3, nil, nil
        if name and name ~= "" then path, drive, dev, full = host_name(name) end
        if dev then full = "C:/" .. dev end
        if not full then return fail(drive == 15 and 15 or 3) end
        write_bytes(r.es, r.di, full:gsub("/", "\\") .. "\0")
    end
end
if last_function >= 0x68 then
    serve[0x68] = function()
        local file = handle_file(r.bx)
        if file and file.host and not file.host.f:flush() then fail(5) end
    end
end

local notes = env("E88_NOTES") and assert(io.open(env("E88_NOTES"), "wb"))
function note(text)
    if notes then assert(notes:write(text, "\n")) end
end

local function serve_call()
    load_regs()
    if trace then
        trace:write(string.format("%02X ax=%04X bx=%04X cx=%04X dx=%04X ds=%04X\n", r.ah, r.ax,
                                  r.bx, r.cx, r.dx, r.ds))
    end
    if r.ah == 0x4C then return finish(string.format("status %d\n", r.al)) end
    if r.ah == 0x00 then return finish("status 0\n") end
    local f = serve[r.ah]
    if not f and r.ah > last_function then
        -- What DOS itself answers to a function newer than it: AL 0, the
        -- flags kept. Noted, as a program seldom means to call it.
        note(string.format("function %02Xh, which DOS %d.%d lacks, called at %04X:%04X", r.ah,
                           dos_major, dos_minor, rd16(MB_CS), rd16(MB_IP)))
        f = function()
            set_al(0)
            r.cf = rd16(linear(rd16(MB_SS), rd16(MB_SP) + 4)) & 1
        end
    end
    if not f then
        return finish(string.format("error: INT 21h function %02Xh is not served (at %04X:%04X)\n",
                                    r.ah, rd16(MB_CS), rd16(MB_IP)))
    end
    local ok, err = pcall(f)
    if not ok then return finish("error: the host failed: " .. tostring(err) .. "\n") end
    store_regs()
end

-- ---- The load ------------------------------------------------------------

local function load()
    local kib = tonumber(env("E88_RAM") or "") or 640
    mem_top = kib * 64
    psp = tonumber(env("E88_PSP") or "") or 0x0A00
    -- Memory as a PC leaves it: not cleared. Only the vectors and the mailbox
    -- the ROM wrote stay.
    for a = 0x400, kib * 1024 - 4, 4 do
        if a < MB or a >= MB + 0x40 then mem:write_u32(a, junk() | (junk() << 16)) end
    end
    local program = assert(io.open(assert(env("E88_PROGRAM"), "E88_PROGRAM not set"), "rb"))
    local image = program:read("a")
    program:close()
    if #image > 0xFF00 - 0x100 or psp * 16 + 0x100 + #image > mem_top * 16 then
        return finish("error: the program does not fit in memory\n")
    end
    write_bytes(psp, 0x100, image)
    local tail = env("E88_TAIL") or ""
    if #tail > 126 then return finish("error: the command tail is longer than 126 characters\n") end
    write_bytes(psp, 0x80, string.char(#tail) .. tail .. "\r")
    local blank = string.char(0) .. string.rep(" ", 11) .. string.rep("\0", 4)
    write_bytes(psp, 0x5C, blank .. blank)
    -- The environment, below the program as DOS puts it.
    local env_seg = psp - 0x10
    write_bytes(env_seg, 0, "COMSPEC=C:\\COMMAND.COM\0PATH=\0\0")
    wr16(linear(psp, 0x2C), env_seg)
    arena = mem_top -- a .COM program owns all memory until it gives some back
    for i = 0, 7 do wr16(MB_START + 2 * i, junk()) end
    wr16(MB_AX, psp)
    wr16(MB_BX, mem_top)
    start_time = manager.machine.time:as_double()
    wr8(MB_DONE, 1)
end

local served_load = false
tap = mem:install_write_tap(MB_BELL, MB_BELL, "e88", function(_, data)
    if finished then return data end
    local kind = rd16(MB_KIND)
    if kind == 0x100 then
        if not served_load then
            served_load = true
            local ok, err = pcall(load)
            if not ok then finish("error: the load failed: " .. tostring(err) .. "\n") end
        end
    elseif kind == 0x21 then
        serve_call()
    elseif kind == 0x20 then
        finish("status 0\n")
    else
        finish(string.format("error: interrupt %02Xh, which nothing serves (at %04X:%04X)\n",
                             kind & 0xFF, rd16(MB_CS), rd16(MB_IP)))
    end
    return data
end)
