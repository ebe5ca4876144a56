-- The dictionaries of common.db: names of the industry, education, hobby and place codes
-- that profiles and company records carry. The build turns this file into
-- <root>/Users/All Users/common.db; the client only reads it.
CREATE TABLE ov_company_trade (
	co_id INTEGER PRIMARY KEY,
	co_name VARCHAR(50) NOT NULL
);
INSERT INTO ov_company_trade VALUES (1, 'Information technology');
INSERT INTO ov_company_trade VALUES (2, 'Finance');
INSERT INTO ov_company_trade VALUES (3, 'Manufacturing');
INSERT INTO ov_company_trade VALUES (4, 'Education');
INSERT INTO ov_company_trade VALUES (5, 'Health care');
INSERT INTO ov_company_trade VALUES (6, 'Trade and retail');
INSERT INTO ov_company_trade VALUES (7, 'Government');
INSERT INTO ov_company_trade VALUES (8, 'Other');

CREATE TABLE ov_education (
	ee_id INTEGER PRIMARY KEY,
	ee_name VARCHAR(20) NOT NULL
);
INSERT INTO ov_education VALUES (1, 'Primary school');
INSERT INTO ov_education VALUES (2, 'Secondary school');
INSERT INTO ov_education VALUES (3, 'Vocational');
INSERT INTO ov_education VALUES (4, 'Bachelor');
INSERT INTO ov_education VALUES (5, 'Master');
INSERT INTO ov_education VALUES (6, 'Doctorate');

CREATE TABLE ov_hobby (
	eh_id INTEGER PRIMARY KEY,
	eh_name VARCHAR(20) NOT NULL
);
INSERT INTO ov_hobby VALUES (1, 'Reading');
INSERT INTO ov_hobby VALUES (2, 'Music');
INSERT INTO ov_hobby VALUES (3, 'Sports');
INSERT INTO ov_hobby VALUES (4, 'Travel');
INSERT INTO ov_hobby VALUES (5, 'Photography');
INSERT INTO ov_hobby VALUES (6, 'Cooking');

-- Places: regions have no parent (ci_fid NULL), cities name their region.
CREATE TABLE ov_city (
	ci_id INTEGER PRIMARY KEY,
	ci_name VARCHAR(50) NOT NULL,
	ci_fid INTEGER
);
INSERT INTO ov_city VALUES (1, 'North Region', NULL);
INSERT INTO ov_city VALUES (2, 'South Region', NULL);
INSERT INTO ov_city VALUES (101, 'Harbour City', 1);
INSERT INTO ov_city VALUES (102, 'Hill Town', 1);
INSERT INTO ov_city VALUES (201, 'River City', 2);
INSERT INTO ov_city VALUES (202, 'Lake Town', 2);
